// Whole-file writes: what a replacement does to the old file, writers that meet,
// and batches that commit in groups.
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/worker_pool.h"
#include "support/child.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace kelvane;
using platform::Existing;
using platform::writeWholeFile;

// Lets the user nobody work in the scratch folder.
void openToAll(const test::Scratch& dir) {
    ::chmod(QFile::encodeName(dir.path(".")).constData(), 0777);
}

// Writes `bytes` to `name` in `dir` with the permission bits `mode`; returns its path.
QString writeWithMode(const test::Scratch& dir, const QString& name, const QByteArray& bytes,
                      mode_t mode) {
    // The mode is set after the file is made, so it holds exactly, whatever the umask.
    const QString path = dir.write(name, bytes);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// The mask 07777 keeps the set-id and sticky bits as well as the nine permission bits. stat
// follows links, and a failed call leaves the zeroed struct, so the result is then 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// prepare and check run in the test process; the write between them runs in a child, possibly as
// the user nobody, and its failure text is compared with error.
struct ReplacementCase {
    const char* what;
    // Prepares the folder; returns the name to write.
    std::function<QString(const test::Scratch&)> prepare;
    bool asNobody = false;  // the write runs as another user than the file's owner
    const char* error = ""; // the expected failure, "" for success
    // Checks the folder afterwards.
    std::function<void(const test::Scratch&)> check;
};

TEST(Replacement, KeepsWhatItMustAndRefusesWhatTheUserMayNotWrite) {
    const passwd* nobody = test::nobodyWhenRoot();
    // 255 bytes is the longest name that Linux file systems commonly take, so a staging name
    // formed by lengthening the target's would not fit.
    const std::string longName = std::string(251, 'n') + ".wav"; // 255 bytes
    const std::vector<ReplacementCase> cases = {
        {"a link to a file: the file is replaced, the link stays",
         [](const test::Scratch& d) {
             d.write("real.wav", "old");
             // The link text is relative and so resolves from the link's own folder, not from the
             // working folder.
             QFile::link("real.wav", d.path("link.wav"));
             return d.path("link.wav");
         },
         false, "",
         [](const test::Scratch& d) {
             // A rename onto the link's own name would leave a regular file here and the old bytes
             // in real.wav.
             EXPECT_TRUE(QFileInfo(d.path("link.wav")).isSymLink());
             EXPECT_EQ(test::readBytes(d.path("real.wav")), "new");
         }},
        {"a link to a missing file: the file is made, the link stays",
         [](const test::Scratch& d) {
             QFile::link("made.wav", d.path("link.wav"));
             return d.path("link.wav");
         },
         false, "",
         [](const test::Scratch& d) {
             EXPECT_TRUE(QFileInfo(d.path("link.wav")).isSymLink());
             EXPECT_EQ(test::readBytes(d.path("made.wav")), "new");
         }},
        {"a read-only target is refused and kept",
         [](const test::Scratch& d) { return writeWithMode(d, "ro.wav", "old", 0444); }, true,
         "Permission denied",
         [](const test::Scratch& d) {
             // The folder lets the writer make and rename files, so a bare rename would get past
             // the 0444; the refusal has to come from a check of the target itself.
             EXPECT_EQ(test::readBytes(d.path("ro.wav")), "old");
             EXPECT_EQ(modeOf(d.path("ro.wav")), 0444u);
         }},
        {"another user's file in a folder open to all is refused and kept",
         [](const test::Scratch& d) { return writeWithMode(d, "theirs.wav", "old", 0644); }, true,
         "Permission denied",
         [](const test::Scratch& d) { EXPECT_EQ(test::readBytes(d.path("theirs.wav")), "old"); }},
        {"a private target stays private",
         [](const test::Scratch& d) { return writeWithMode(d, "private.wav", "old", 0600); }, false,
         "",
         [](const test::Scratch& d) {
             EXPECT_EQ(test::readBytes(d.path("private.wav")), "new");
             // The replacement is a new file, so the old mode has to be carried over to it;
             // otherwise a private file could open up to others.
             EXPECT_EQ(modeOf(d.path("private.wav")), 0600u);
         }},
        {"a name of 255 bytes",
         [&longName](const test::Scratch& d) { return d.path(QString::fromStdString(longName)); },
         false, "",
         [&longName](const test::Scratch& d) {
             EXPECT_EQ(test::readBytes(d.path(QString::fromStdString(longName))), "new");
         }},
        {"a folder",
         [](const test::Scratch& d) {
             QDir().mkpath(d.path("dir.wav"));
             return d.path("dir.wav");
         },
         false, "Is a directory", [](const test::Scratch&) {}},
    };
    for (const ReplacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::Scratch dir;
        const QString name = c.prepare(dir);
        const bool otherUser = c.asNobody && nobody;
        if (c.asNobody && !nobody && geteuid() == 0)
            continue; // root without a user nobody: no one to be refused
        if (otherUser)
            openToAll(dir);
        // The exit status holds only a small number, so the failure's text comes back through a
        // pipe. It is a short line, which the pipe's buffer takes without a reader waiting.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const int status = test::inChild(
            [&] {
                const auto failure = writeWholeFile(name, "new");
                const std::string reason = failure ? failure->reason.toStdString() : "";
                // An empty reason, meaning success, writes 0 bytes and still exits with 0; only a
                // failed write() gives 1.
                return ::write(pipeFds[1], reason.data(), reason.size()) < 0 ? 1 : 0;
            },
            otherUser ? nobody : nullptr);
        ::close(pipeFds[1]);
        // With the child gone and the parent's write end closed above, the read finds end of file
        // after an empty reason; with that end still open it would block.
        char reason[256] = {};
        const ssize_t got = ::read(pipeFds[0], reason, sizeof reason - 1);
        ::close(pipeFds[0]);
        ASSERT_EQ(status, 0);
        // A failed read gives -1, which would turn into a huge length.
        EXPECT_EQ(std::string(reason, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
                  c.error);
        c.check(dir);
        for (const QString& entry : dir.entries())
            EXPECT_FALSE(entry.startsWith(".kelvane-")) << "a staging file is left";
    }
}

TEST(Replacement, ALinkPlantedInASharedFolderByAnotherUserIsNotFollowed) {
    // As the system protects links: in a sticky, world-writable folder, a link
    // of another user's is not followed, to an existing or a dangling target,
    // whatever the machine's own setting.
    const passwd* nobody = test::nobodyWhenRoot();
    if (!nobody)
        GTEST_SKIP() << "planting a link as another user needs root";
    test::Scratch dir;
    openToAll(dir);
    const QString drop = dir.path("drop");
    ASSERT_TRUE(QDir().mkpath(drop));
    ::chmod(QFile::encodeName(drop).constData(), 01777);
    const QString mine = writeWithMode(dir, "private.txt", "mine", 0600);
    const QString absent = dir.path("created-by-the-link.txt");
    const QString planted = drop + "/out.csv", dangling = drop + "/dangling.csv";
    // The bitwise or runs both calls and is nonzero when either of them returns -1.
    ASSERT_EQ(test::inChild(
                  [&] {
                      return ::symlink(QFile::encodeName(mine).constData(),
                                       QFile::encodeName(planted).constData()) |
                             ::symlink(QFile::encodeName(absent).constData(),
                                       QFile::encodeName(dangling).constData());
                  },
                  nobody),
              0);
    // Under Keep too the answer is a denial and not EEXIST, though the file behind one of the
    // links exists: the refused link takes precedence.
    for (const Existing existing : {Existing::Replace, Existing::Keep}) {
        for (const QString& name : {planted, dangling}) {
            // This process is root, so the modes of the files would not stop it: the denial stems
            // from the link's owner and the sticky folder.
            const auto failure = writeWholeFile(name, "theirs", existing);
            ASSERT_TRUE(failure.has_value()) << name.toStdString();
            EXPECT_EQ(failure->reason, "Permission denied");
            platform::BatchWriter batch(existing);
            const auto batchFailure = batch.write(name, "theirs").get();
            ASSERT_TRUE(batchFailure.has_value());
            EXPECT_EQ(batchFailure->reason, "Permission denied");
        }
    }
    EXPECT_EQ(test::readBytes(mine), "mine");
    EXPECT_FALSE(QFileInfo::exists(absent));
    EXPECT_TRUE(QFileInfo(planted).isSymLink() && QFileInfo(dangling).isSymLink());

    // The caller's own link there is followed, and so is another user's link
    // in a folder that is not shared.
    ASSERT_TRUE(QFile::link(mine, drop + "/own.csv"));
    EXPECT_EQ(writeWholeFile(drop + "/own.csv", "own"), std::nullopt);
    EXPECT_EQ(test::readBytes(mine), "own");
    const QString elsewhere = dir.path("theirs.csv");
    ::chmod(QFile::encodeName(dir.path(".")).constData(), 0755);
    // At 0755 the folder no longer lets others write, so the link is made by the caller and then
    // given to nobody with lchown, which changes the link and not its target.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(elsewhere).constData()),
        0);
    ::lchown(QFile::encodeName(elsewhere).constData(), nobody->pw_uid, nobody->pw_gid);
    EXPECT_EQ(writeWholeFile(elsewhere, "again"), std::nullopt);
    EXPECT_EQ(test::readBytes(mine), "again");
}

TEST(Replacement, AFolderLinkPlantedInASharedFolderIsNotFollowedAnywhereInThePath) {
    // The rule holds for every component of the output's path: a link of
    // another user's in a shared folder steers no write, whether it stands
    // first, in the middle or last, or is reached through a link of the caller's.
    const passwd* nobody = test::nobodyWhenRoot();
    if (!nobody)
        GTEST_SKIP() << "planting a link as another user needs root";
    test::Scratch dir;
    openToAll(dir);
    const QString shared = dir.path("shared"), victims = dir.path("victims");
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(victims + "/deeper"));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString victim = writeWithMode(dir, "victims/victim.txt", "mine", 0644);
    const QString deepVictim = writeWithMode(dir, "victims/deeper/victim.txt", "mine", 0644);
    auto link = [](const QString& to, const QString& at) {
        return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData());
    };
    // Planted by nobody: a folder link, a relative one, and a file link.
    ASSERT_EQ(test::inChild(
                  [&] {
                      // The relative text resolves from shared, where the link stands, and so
                      // names the same folder as dirlink.
                      return link(victims, shared + "/dirlink") |
                             link("../victims", shared + "/relative") |
                             link(victim, shared + "/filelink");
                  },
                  nobody),
              0);
    // The caller's own links in the shared folder: one to the folder itself.
    ASSERT_EQ(link(shared, shared + "/own"), 0);
    ASSERT_EQ(link(victims, shared + "/ownlink"), 0);

    struct Case {
        const char* where;
        QString name;    // the output, relative to the shared folder when `relative`
        bool relative;   // the shared folder is the working folder
        QString reached; // what a followed link would replace
    };
    // Each row passes through exactly one link of nobody's. In shared/own/dirlink/victim.txt the
    // caller's link own leads back into shared, and dirlink is then refused, so a check of the
    // first link alone would not do.
    const std::vector<Case> refused{
        {"first component", "dirlink/victim.txt", true, victim},
        {"first component, relative link", "relative/deeper/victim.txt", true, deepVictim},
        {"middle component", shared + "/dirlink/deeper/victim.txt", false, deepVictim},
        {"last folder component", shared + "/dirlink/victim.txt", false, victim},
        {"last component", shared + "/filelink", false, victim},
        {"after the caller's own link", shared + "/own/dirlink/victim.txt", false, victim},
        {"after a dot-dot", shared + "/../shared/dirlink/victim.txt", false, victim},
    };
    const std::string folder = QFile::encodeName(shared).toStdString();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.where);
        for (const Existing existing : {Existing::Replace, Existing::Keep}) {
            // 1: written anyway; 2: another reason than "Permission denied".
            const int code = test::inChild([&] {
                // The working folder belongs to the whole process, so it is changed only here in
                // the child.
                if (c.relative && ::chdir(folder.c_str()) != 0)
                    return 3;
                // The three ways of writing have to apply the same rule. An OutputFile must fail
                // in open(), before it is given any bytes; the loop below turns the first
                // deviation into the exit code.
                const auto single = writeWholeFile(c.name, "theirs", existing);
                platform::BatchWriter batch(existing);
                const auto batched = batch.write(c.name, "theirs").get();
                platform::OutputFile output;
                const auto opened = output.open(c.name, existing);
                for (const auto& failure : {single, batched, opened}) {
                    if (!failure)
                        return 1;
                    if (failure->reason != "Permission denied")
                        return 2;
                }
                return 0;
            });
            EXPECT_EQ(code, 0) << c.name.toStdString();
            EXPECT_EQ(test::readBytes(c.reached), "mine");
            // Files made through a link under other names, hidden staging files included, would
            // show up here; deeper is a folder and is not listed.
            EXPECT_EQ(QDir(victims).entryList(QDir::Files | QDir::Hidden),
                      QStringList{"victim.txt"});
        }
    }

    // The caller's own links are followed, in the shared folder too.
    EXPECT_EQ(writeWholeFile(shared + "/ownlink/victim.txt", "own"), std::nullopt);
    EXPECT_EQ(test::readBytes(victim), "own");
    platform::BatchWriter batch(Existing::Replace);
    // Two of the caller's links in a row: own leads back to shared, and ownlink from there to
    // victims.
    EXPECT_EQ(batch.write(shared + "/own/ownlink/deeper/victim.txt", "own too").get(),
              std::nullopt);
    EXPECT_EQ(test::readBytes(deepVictim), "own too");
}

TEST(Replacement, TheCallersOwnUnreadableLeftoverIsSwept) {
    // A killed write to a write-only (0200) target leaves a staging file of that
    // mode: the next write into the folder removes it all the same.
    test::Scratch dir;
    openToAll(dir);
    const std::string folder = QFile::encodeName(dir.path(".")).toStdString();
    // Root could read the 0200 file after all, so under root the case runs as nobody where that
    // user exists.
    const int code = test::inChild(
        [&] {
            const std::string leftover = folder + "/.kelvane-0123456789abcdef.part";
            const int fd = ::open(leftover.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200);
            // Closing the file leaves it as a killed writer would: half written and held open by
            // no process.
            if (fd < 0 || ::write(fd, "half", 4) != 4 || ::close(fd) != 0)
                return 2;
            // A returned value is a failure. The write goes to another name in the same folder, so
            // the leftover has to be removed by the sweep and not by being replaced.
            if (writeWholeFile(QString::fromStdString(folder + "/next.csv"), "x"))
                return 3;
            // F_OK asks only whether the name exists, so the missing read permission does not
            // affect the answer.
            return ::access(leftover.c_str(), F_OK) == 0 ? 1 : 0;
        },
        test::nobodyWhenRoot());
    EXPECT_EQ(code, 0) << "1: the leftover stayed";
    EXPECT_EQ(dir.entries(), QStringList{"next.csv"});
}

TEST(Replacement, KeepingAnExistingFileIsDecidedAtTheWrite) {
    test::Scratch dir;
    const QString target = dir.write("made-meanwhile.wav", "theirs");
    const auto failure = writeWholeFile(target, "mine", Existing::Keep);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, EEXIST);
    EXPECT_EQ(test::readBytes(target), "theirs");
    platform::BatchWriter batch(Existing::Keep);
    EXPECT_EQ(batch.write(target, "mine").get()->code, EEXIST);
    // One refused write does not spoil the batch: the next one in the same writer succeeds.
    EXPECT_EQ(batch.write(dir.path("new.wav"), "mine").get(), std::nullopt);
    EXPECT_EQ(test::readBytes(target), "theirs");
    EXPECT_EQ(test::readBytes(dir.path("new.wav")), "mine");
}

TEST(Replacement, ThePrivateContentIsNeverReadableByOthers) {
    // A large write to a 0600 target, watched from outside through the writer's
    // open files: the unnamed staging file has the target's mode whenever it
    // holds a byte.
    test::Scratch dir;
    const QString target = writeWithMode(dir, "secret.wav", "old", 0600);
    // 64 MiB, so that the write lasts long enough for the polling below to catch it under way.
    const QByteArray big(64 << 20, 's');
    // The kernel shows open files under their resolved paths, so the folder has to be canonical
    // for the prefix test to match.
    const std::string folder = QFile::encodeName(QDir(dir.path(".")).canonicalPath()).toStdString();
    int seen = 0;
    // Catching the write is a matter of timing, so it is tried up to 20 times and ends with the
    // first attempt that saw bytes.
    for (int attempt = 0; attempt < 20 && seen == 0; ++attempt) {
        const pid_t child = test::startChild([&] {
            ::umask(0);
            // With umask 0 nothing masks the mode asked for at creation, so a file created too
            // open shows up as such.
            return writeWholeFile(target, big) ? 1 : 0;
        });
        int code = -1;
        const std::string fds = "/proc/" + std::to_string(child) + "/fd/";
        while (!test::childEnded(child, code)) {
            for (int fd = 3; fd < 16; ++fd) {
                const std::string path = fds + std::to_string(fd);
                char link[4096] = {};
                struct stat st {};
                // readlink adds no terminator, which the zeroed buffer supplies. stat on the /proc
                // entry reaches the open file even when it has no name. Folders and files still
                // empty are passed over, as the mode matters from the first byte on. The child may
                // close a descriptor between the two calls, and a failure there just moves on to
                // the next.
                if (::readlink(path.c_str(), link, sizeof link - 1) <= 0 ||
                    !std::string_view(link).starts_with(folder) || ::stat(path.c_str(), &st) != 0 ||
                    !S_ISREG(st.st_mode) || st.st_size == 0)
                    continue;
                EXPECT_EQ(st.st_mode & 0777, 0600u)
                    << "a staging file with bytes and mode " << std::oct << (st.st_mode & 0777);
                ++seen;
            }
        }
        ASSERT_EQ(code, 0);
    }
    // Without this, a run in which the polling caught nothing would pass unproven.
    EXPECT_GT(seen, 0) << "the staging file was never seen with bytes in it";
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(test::readBytes(target).size(), big.size());
}

TEST(Replacement, TwoWritersOfOneTargetBothSucceedAndTheTargetIsAlwaysWhole) {
    // One writer as the window writes, one as a batch does, a few hundred rounds each.
    test::Scratch dir;
    const QString target = dir.path("same.wav");
    const QByteArray a(120044, 'a'), b(120044, 'b');
    // The target exists and is whole before the writers start, so the reader can count any content
    // other than a or b as an error.
    ASSERT_EQ(writeWholeFile(target, a), std::nullopt);
    constexpr int ROUNDS = 300;
    const pid_t window = test::startChild([&] {
        int failed = 0;
        for (int i = 0; i < ROUNDS; ++i)
            failed += writeWholeFile(target, a).has_value();
        // An exit status keeps eight bits, so 256 failures would look like none; the cap of 100
        // avoids that.
        return std::min(failed, 100);
    });
    const pid_t batch = test::startChild([&] {
        int failed = 0;
        // The results are gathered first and read afterwards, so that many writes can be pending
        // at once and the batch can group them.
        platform::BatchWriter writer(Existing::Replace);
        std::vector<platform::BatchWriter::Result> results;
        for (int i = 0; i < ROUNDS; ++i)
            results.push_back(writer.write(target, b));
        for (const auto& result : results)
            failed += result.get().has_value();
        return std::min(failed, 100);
    });
    int reads = 0, partial = 0, windowCode = -1;
    // Reading goes on while the first writer runs, up to 100000 reads; the second writer is waited
    // for later.
    while (!test::childEnded(window, windowCode) && reads < 100000) {
        const QByteArray now = test::readBytes(target);
        partial += now != a && now != b;
        ++reads;
    }
    // Still -1 when the read limit ended the loop first; a child whose end was already seen must
    // not be waited for a second time.
    if (windowCode < 0)
        windowCode = test::waitChild(window);
    EXPECT_EQ(windowCode, 0) << "failed writes of the first writer";
    EXPECT_EQ(test::waitChild(batch), 0) << "failed writes of the second writer";
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    const QByteArray last = test::readBytes(target);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(dir.entries(), QStringList{"same.wav"}) << "no staging file is left";
}

TEST(Replacement, NonRegularTargetsAreWrittenInPlaceWithoutWaiting) {
    test::Scratch dir;
    const QString fifo = dir.path("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QFile::link("pipe.wav", dir.path("link.wav"));
    for (const QString& name : {fifo, dir.path("link.wav")}) {
        QElapsedTimer timer;
        timer.start();
        // Opening a FIFO for writing waits for a reader unless O_NONBLOCK is given; then it fails
        // with ENXIO, whose text is expected here. A blocking open would hang the test, as no one
        // reads.
        const auto failure = writeWholeFile(name, "x");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->reason, "No such device or address") << "no reader on the FIFO";
        EXPECT_LT(timer.elapsed(), 5000);
    }
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "the FIFO stays";
    // A device takes the bytes where it stands; renaming a file onto it would replace it.
    EXPECT_EQ(writeWholeFile("/dev/null", "x"), std::nullopt);
}

TEST(Replacement, ATargetWrittenInPlaceIsOpenedAsItWasChecked) {
    // Between the checks of a FIFO or a socket and its opening, another user
    // may swap its folder or the name itself: the bytes go to the file that was
    // checked, or nowhere, and no other file is cut.
    auto fifo = [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0644); };
    auto link = [](const QString& to, const QString& at) {
        return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData());
    };
    auto move = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    };
    // A socket listening at `at`; -1 when none could be made.
    auto listening = [](const QString& at) {
        // Non-blocking, so that accept() below returns -1 at once when no connection came.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(at);
        // The struct is zeroed and at least one byte is left free, so the path stays terminated.
        std::memcpy(address.sun_path, path.constData(),
                    std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::listen(fd, 4) == 0
                   ? fd
                   : -1;
    };
    struct Case {
        const char* what;
        bool socket;
        // Run between the checks and the opening, in the folder `out` of the
        // target and a folder `victims` holding a file of the same name.
        std::function<void(const QString& out, const QString& victims)> swap;
        bool written; // to the checked file
    };
    // The cases differ in what still leads to the checked file. When its folder is moved away, the
    // FIFO or socket keeps its place in that folder and the write must reach it there. When its
    // own name is taken over, the folder holds something else under that name and the write must
    // fail.
    const std::vector<Case> cases{
        {"the folder swapped for a link", false,
         [&](const QString& out, const QString& victims) {
             move(out, out + ".held");
             link(victims, out);
         },
         true},
        {"the FIFO swapped for a link", false,
         [&](const QString& out, const QString& victims) {
             move(out + "/t.wav", out + "/t.held");
             link(victims + "/t.wav", out + "/t.wav");
         },
         false},
        {"the FIFO swapped for another name of a file", false,
         [&](const QString& out, const QString& victims) {
             // A hard link is no symbolic link, so refusing links would not be enough to notice
             // this swap.
             move(out + "/t.wav", out + "/t.held");
             ::link(QFile::encodeName(victims + "/t.wav").constData(),
                    QFile::encodeName(out + "/t.wav").constData());
         },
         false},
        {"the socket's folder swapped for a link", true,
         [&](const QString& out, const QString& victims) {
             move(out, out + ".held");
             link(victims, out);
         },
         true},
        {"the socket swapped for a link", true,
         [&](const QString& out, const QString& victims) {
             move(out + "/t.wav", out + "/t.held");
             link(victims + "/t.wav", out + "/t.wav");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Scratch dir;
        const QString out = dir.path("out"), victims = dir.path("victims");
        ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(victims));
        const QString target = out + "/t.wav", victim = victims + "/t.wav";
        int checked = -1, other = -1; // the reading ends
        if (c.socket) {
            checked = listening(target);
            other = listening(victim);
            ASSERT_GE(checked, 0);
            ASSERT_GE(other, 0);
        } else {
            ASSERT_EQ(fifo(target), 0);
            // O_NONBLOCK lets the reading end open with no writer yet, and with a reader present
            // the write does not fail for want of one.
            checked = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(checked, 0);
            writeWithMode(dir, "victims/t.wav", "mine", 0644);
        }
        // The hook captures this round's locals by reference, so it is cleared right after the
        // write, before they go out of scope and before another write could run it.
        platform::testing::setBeforeOpenInPlace([&] { c.swap(out, victims); });
        const auto failure = writeWholeFile(target, "x");
        platform::testing::setBeforeOpenInPlace({});
        EXPECT_EQ(failure == std::nullopt, c.written)
            << (failure ? failure->reason.toStdString() : "");
        if (c.socket) {
            const int fromChecked = ::accept(checked, nullptr, nullptr);
            EXPECT_EQ(fromChecked >= 0, c.written) << "the checked socket";
            // A connection refused after the fact may have reached it: never a byte.
            const int fromOther = ::accept(other, nullptr, nullptr);
            char got = 0;
            // Either no connection arrived or it brought nothing: recv gives 0 at the end of the
            // stream and -1 when there is no data.
            EXPECT_TRUE(fromOther < 0 || ::recv(fromOther, &got, 1, MSG_DONTWAIT) <= 0)
                << "the other socket takes no bytes";
            for (const int fd : {fromChecked, fromOther, other})
                if (fd >= 0)
                    ::close(fd);
        } else {
            char got[8] = {};
            // The one byte is the x; with the writer gone, or never there, an empty FIFO reads as
            // end of file, which is 0.
            EXPECT_EQ(::read(checked, got, sizeof got), c.written ? 1 : 0);
            EXPECT_EQ(test::readBytes(victim), "mine") << "the other file is left whole";
        }
        ::close(checked);
    }
}

TEST(Batches, CarryOnWhenNoThreadCanBeMade) {
    test::Scratch dir;
    const passwd* nobody = test::nobodyWhenRoot();
    if (nobody)
        openToAll(dir);
    // RLIMIT_NPROC binds users other than root: no thread can be created.
    const int status = test::inChild(
        [&] {
            // Set in the child, so the test process keeps its own limits, and before the writer is
            // made, so that no thread can be started for it.
            const rlimit none{0, 0};
            if (::setrlimit(RLIMIT_NPROC, &none) != 0)
                return 2;
            platform::BatchWriter writer(Existing::Replace);
            std::vector<platform::BatchWriter::Result> results;
            for (int i = 0; i < 5; ++i)
                results.push_back(
                    writer.write(dir.path(QString("f%1").arg(i)), QByteArray(10, 'x')));
            for (const auto& result : results)
                if (result.get())
                    return 3;
            // With 4 workers asked for and none to be had, the five jobs still have to run and
            // their results to be handed over by rising index. A result that does not belong to
            // its index is recorded as -1 and spoils the comparison.
            std::vector<int> order;
            platform::runOrdered(
                5, 4,
                [](int i) {
                    return platform::JobResult{std::to_string(i), {}, true, {}};
                },
                [&order](int i, const platform::JobResult& r) {
                    order.push_back(r.out == std::to_string(i) ? i : -1);
                });
            return order == std::vector<int>{0, 1, 2, 3, 4} ? 0 : 4;
        },
        nobody);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(dir.entries(), QStringList({"f0", "f1", "f2", "f3", "f4"}));
}

} // namespace
