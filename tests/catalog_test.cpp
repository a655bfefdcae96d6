// The catalogue on real SQLite files on disk: what counts as a recording, the
// incremental rescan, the walk's limits, kills and runs at once, the rows
// against `measure`'s records, merging.
#include "catalog/checks.h"
#include "catalog/filter.h"
#include "catalog/query.h"
#include "catalog/scan.h"
#include "catalog/trend.h"
#include "conversion/wav_conversion.h"
#include "support/child.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::catalog {
namespace {

namespace fs = std::filesystem;
using test::Scratch;

// Takes a complete header from the conversion code and overwrites the two size fields, so the
// result always announces exactly the samples it holds. For a file that lies about its length, use
// wavOf with `announced` instead. An empty list gives a bare 44-byte header with a data size of 0.
QByteArray wavFile(const std::vector<std::int16_t>& samples, std::uint32_t rate = 8000) {
    T_WAV_HEADER h = conversion::wavHeader(rate);
    h.DWDATASIZE = static_cast<std::uint32_t>(2 * samples.size());
    // The RIFF size leaves out the first eight bytes of the file (the RIFF mark and the size
    // itself), so a 44-byte header contributes 36. For 300 samples the data size is 600 and this
    // field is 636.
    h.DWFILESIZE = 36 + h.DWDATASIZE;
    const auto head = h.encode();
    QByteArray bytes(reinterpret_cast<const char*>(head.data()), 44);
    for (std::int16_t v : samples) {
        // Low byte first, as WAV stores 16-bit samples. Masking keeps the two's complement bits of
        // negative values: -5 is written as FB FF.
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>((v >> 8) & 0xFF));
    }
    return bytes;
}

// A WAV file written byte by byte: RIFF, a fmt chunk of 16 bytes (format
// `tag`: 1 PCM, 3 float) and `data`, the interleaved samples as the file holds
// them; its data chunk announces `announced` bytes (data's own size when 0).
QByteArray wavOf(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                 const QByteArray& data, std::uint32_t announced = 0) {
    QByteArray out;
    // Appends the lowest `bytes` bytes of the value, least significant first, so every multi-byte
    // header field below goes through one place. le(16, 4) gives 10 00 00 00.
    auto le = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t rate = 8000;
    // Bytes in one frame, that is one sample of every channel together. Two channels of 24 bits
    // give 6, and at 8000 frames a second the byte rate written below is 48000.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    out.append("RIFF");
    // This size follows the bytes really present, even when `announced` claims more. In a file cut
    // short by this helper, the data chunk's own length is the field that overstates.
    le(36 + static_cast<std::uint64_t>(data.size()), 4);
    out.append("WAVEfmt ");
    le(16, 4);
    le(tag, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * align, 4);
    le(align, 2);
    le(bits, 2);
    out.append("data");
    // Zero means "use the real size", so this helper cannot build a file whose data chunk
    // announces zero bytes while holding some.
    le(announced ? announced : static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

// Samples as a WAV file stores them: 24-bit integers, 32-bit floats.
void appendPcm24(QByteArray& data, std::int32_t value) {
    // The cast to unsigned comes before the shift so that a negative value is taken apart by its
    // bit pattern: -2000 is FFFFF830 and is written as 30 F8 FF. The top byte is dropped, so
    // values must fit in 24 signed bits; the largest magnitude used here is 198000.
    for (int i = 0; i < 3; ++i)
        data.append(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF));
}

void appendFloat32(QByteArray& data, float value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4); // little-endian, as this machine holds it
    data.append(bytes, 4);
}

// 100 frames of two 24-bit channels: 1000 k on the first, -2000 k on the second.
QByteArray stereo24() {
    // One frame is the first channel's sample followed by the second's, which is the interleaving
    // a reader has to undo. With k from 0 to 99 the first channel spans 0 to 99000 and the second
    // -198000 to 0. The opposite signs make mixed-up channels show at once in the minimum and
    // maximum that later tests expect.
    QByteArray data;
    for (int k = 0; k < 100; ++k) {
        appendPcm24(data, 1000 * k);
        appendPcm24(data, -2000 * k);
    }
    return wavOf(1, 2, 24, data);
}

// 50 float samples, 0.5 and -0.25 in turn, of the 200 the header announces.
QByteArray floatCutShort() {
    // Even k gives 0.5 and odd k gives -0.25, so 50 samples hold both extremes. They take 200
    // bytes where the header announces 800, which the catalogue should show as 50 samples of 200
    // expected.
    QByteArray data;
    for (int k = 0; k < 50; ++k)
        appendFloat32(data, k % 2 ? -0.25f : 0.5f);
    return wavOf(3, 1, 32, data, 200 * 4);
}

// A whole recording: the announced count and the samples present are the same number. The ramp
// rises by one from `start`, so 200 samples from 1 have a minimum of 1 and a maximum of 200.
// Changing `start` or using a serial of equal length alters the content while the sample count
// stays, which the rescan tests rely on.
QByteArray owfFile(int samples, const std::string& serial = "SN-0001", int start = 1) {
    tools::OwfImage owf;
    owf.serialNumber = serial;
    owf.secondsPerSample = 1.0f / 2048;
    owf.maxData = samples;
    owf.samples = test::ramp(samples, start);
    return owf.bytes();
}

// A folder of files and a catalogue beside it.
class Archive {
public:
    // scratch_ is declared last but is already built when this body runs, so root() can be used
    // here. The folder has to exist before a test makes FIFOs or links in it directly, without
    // going through put(). The catalogue lies beside the folder, not in it, so a scan never walks
    // over its own database.
    Archive() { QDir().mkpath(root()); }
    QString root() const { return scratch_.path("archive"); }
    std::string rootBytes() const { return root().toStdString(); }
    std::string db() const { return scratch_.path("catalog.sqlite").toStdString(); }
    std::string file(const QString& name) const { return (root() + '/' + name).toStdString(); }
    // Creates missing subfolders and replaces any earlier content of the same name. The data
    // reaches the disk when `out` is closed on return. The modification time is whatever the
    // system gives, so a test that depends on which version is older must call setMtime
    // afterwards; the returned path is the one to pass to it.
    std::string put(const QString& name, const QByteArray& bytes) const {
        const QString path = root() + '/' + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return path.toStdString();
    }
    // Scans the archive folder; the counts, with what was reported in `reports`.
    ScanCounts scan(std::vector<std::string>* reports = nullptr, int batchRows = 1000) const {
        // Each call opens the catalogue anew and closes it on return, so a Reader made afterwards
        // sees a finished file. Failures are recorded with EXPECT because an ASSERT cannot be used
        // in a function that returns a value. When opening fails, the returned counts are still in
        // their initial state.
        QString why;
        auto opened = Database::open(db(), why);
        EXPECT_TRUE(opened) << why.toStdString();
        ScanCounts counts;
        if (!opened)
            return counts;
        ScanOptions options;
        options.batchRows = batchRows;
        // The pointer is captured by value and may be null, in which case reported lines are
        // dropped. When it is given, the vector must outlive the scan, and lines are appended to
        // what it already holds; a test that scans twice clears it in between.
        options.report = [reports](const std::string& line) {
            if (reports)
                reports->push_back(line);
        };
        // The namespace has to be spelled out: inside the class, plain `scan` would find this
        // method and not the free function.
        EXPECT_TRUE(catalog::scan(*opened, {rootBytes()}, options, counts, why))
            << why.toStdString();
        return counts;
    }
    Scratch scratch_;
};

// Sets a file's modification time, in nanoseconds.
void setMtime(const std::string& path, std::int64_t ns) {
    // Both the access and the modification time are set, split into whole seconds and the
    // remainder. 1'000'000'000'000'000'001 becomes 1'000'000'000 seconds and 1 nanosecond. The
    // value must not be negative, since the remainder would then be an invalid nanosecond field. A
    // failed ASSERT leaves this helper but does not end the calling test.
    const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                               {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Reads a catalogue with SQLite itself, as a user's query would.
class Reader {
public:
    explicit Reader(const std::string& file) {
        // Opened read-only so that a check can neither alter the catalogue nor create one: a
        // missing file fails here, where SQLite's default open would make an empty database.
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // The kill test reads while a child process is still writing. Waiting up to 60 seconds for
        // a lock keeps a briefly busy database from looking like a missing table or an empty
        // result.
        sqlite3_busy_timeout(db_, 60000);
    }
    ~Reader() { sqlite3_close_v2(db_); }
    // The first column of each row of `sql`, as text ("NULL" for none).
    std::vector<std::string> column(const std::string& sql, bool quiet = false) const {
        // With `quiet`, SQL that cannot be prepared, for example because a table does not exist
        // yet, gives an empty list and no failure. The statement is then null, the loop is skipped
        // and finalizing null does nothing. Values are read as C strings and would stop at a zero
        // byte, so queries on blobs wrap them in quote() or hex().
        std::vector<std::string> values;
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        EXPECT_TRUE(quiet || rc == SQLITE_OK) << sqlite3_errmsg(db_);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            values.emplace_back(text ? text : "NULL");
        }
        sqlite3_finalize(stmt);
        return values;
    }
    std::string one(const std::string& sql) const {
        // "(none)" means that no row matched, while "NULL" means a row whose first column is null.
        // Comparing with either tells the two cases apart.
        const auto values = column(sql);
        return values.empty() ? "(none)" : values.front();
    }
    long long count(const std::string& where = "1") const {
        // The condition is pasted into the SQL as it stands; the default 1 is true for every row.
        // If the query itself fails, one() gives "(none)" and stoll throws, which also fails the
        // test.
        return std::stoll(one("SELECT count(*) FROM recordings WHERE " + where));
    }
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// The channels of the row of `name`, each as "channel samples min max".
std::vector<std::string> channelsOf(const Reader& r, const std::string& name) {
    // The slash before the name ties the match to a whole file name, so "b.wav" does not match
    // "ab.wav". The name is still a LIKE pattern and matches in any folder, so it should be unique
    // in the catalogue under test. A stereo24 file gives "1 100 0 99000" and "2 100 -198000 0".
    return r.column("SELECT channel || ' ' || samples || ' ' || min || ' ' || max FROM channels "
                    "WHERE path LIKE '%/" +
                    name + "' ORDER BY channel");
}

// Comparing the whole line checks all five counts at once, so a file counted under the wrong
// heading cannot pass unnoticed.
std::string countsOf(const ScanCounts& c) {
    return countsLine(c);
}

// Six files, of which three have names that mislead. run.dat and sound.bin are added for their
// content. notes.owf contains the word WAVEFORM, but not at its start, so it is no recording.
// riff.wav and empty.wav are passed over without a complaint, and short.owf begins like a
// recording but cannot be read, which makes it the one unreadable file.
TEST(CatalogContent, ARecordingIsKnownByItsContentNotItsName) {
    Archive a;
    a.put("run.dat", owfFile(500));
    a.put("notes.owf", "Notes about the WAVEFORM of run 7\n");
    a.put("sound.bin", wavFile(test::ramp(300)));
    // The length is given because the literal holds zero bytes: without it the array would end
    // after the fifth byte and the AVI mark would be lost.
    a.put("riff.wav", QByteArray("RIFF\x10\0\0\0AVI LIST", 16)); // RIFF, but not WAVE
    a.put("short.owf", "WAVEFORM");                              // a signature without a header
    a.put("empty.wav", "");
    std::vector<std::string> reports;
    EXPECT_EQ(countsOf(a.scan(&reports)),
              "2 added, 0 updated, 0 removed, 0 unchanged, 1 unreadable");
    Reader r(a.db());
    EXPECT_EQ(r.one("SELECT format FROM recordings WHERE name = 'run.dat'"), "owf");
    EXPECT_EQ(r.one("SELECT format FROM recordings WHERE name = 'sound.bin'"), "wav");
    EXPECT_EQ(r.count("name IN ('notes.owf', 'riff.wav', 'empty.wav')"), 0);
    // The recording that cannot be read keeps a row saying why.
    EXPECT_EQ(r.one("SELECT error IS NOT NULL AND samples IS NULL FROM recordings WHERE name = "
                    "'short.owf'"),
              "1");
    // The size must be asserted before reports[0] is used, since indexing an empty vector is
    // undefined. It also shows that the files that are no recordings are not reported.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("short.owf"), std::string::npos);
    // Rows say where the file is.
    EXPECT_EQ(r.one("SELECT folder || '|' || path FROM recordings WHERE name = 'run.dat'"),
              a.rootBytes() + '|' + a.file("run.dat"));
}

// Checks the envelope both decoded into pairs and as raw bytes. There are 256 pairs however many
// samples come in, and a pair is two 16-bit values, so a stored envelope takes 1024 bytes;
// expectWholeRows relies on that length.
TEST(CatalogContent, EnvelopeHoldsMinMaxPairsOverEqualShares) {
    // 1024 samples: each pair covers 4, a ramp's pair i is (4i+1, 4i+4).
    const auto samples = test::ramp(1024, 1);
    const auto pairs = envelopePairs(envelopeOf(samples, 16));
    ASSERT_EQ(pairs.size(), 256u);
    EXPECT_EQ(pairs[0], std::make_pair(std::int16_t{1}, std::int16_t{4}));
    // The last pair starts at 4 * 255 + 1 = 1021 and ends on the last sample, 1024. Checking both
    // ends catches shares that drift or leave a tail uncovered.
    EXPECT_EQ(pairs[255], std::make_pair(std::int16_t{1021}, std::int16_t{1024}));
    // Fewer samples than pairs: each pair is one sample, none is left out.
    const std::vector<std::int16_t> few = {-5, 7, 3};
    const auto small = envelopePairs(envelopeOf(few, 16));
    ASSERT_EQ(small.size(), 256u);
    // Three samples are stretched over 256 pairs, so a pair covers a single sample and its minimum
    // equals its maximum. The first pair shows the first sample and the last pair the last one.
    EXPECT_EQ(small.front(), std::make_pair(std::int16_t{-5}, std::int16_t{-5}));
    EXPECT_EQ(small.back(), std::make_pair(std::int16_t{3}, std::int16_t{3}));
    // No samples give no bytes at all, not 256 pairs of zeros, which would look like a silent
    // recording.
    EXPECT_TRUE(envelopeOf(Samples(), 16).empty());
    // Negative values survive the little-endian bytes.
    const std::string blob = envelopeOf(few, 16);
    // -5 is FFFB in 16 bits, so FB comes first. The cast is needed because plain char may be
    // signed, and a negative char would never equal 0xFB.
    EXPECT_EQ(static_cast<unsigned char>(blob[0]), 0xFB);
    EXPECT_EQ(static_cast<unsigned char>(blob[1]), 0xFF);
}

// Four recordings go through the four possible fates in one rescan. File a is changed behind the
// scan's back, b is changed openly, c is deleted and d is new. The old value left in a's row is
// the proof that the file was not read again.
TEST(CatalogScan, RescanReadsOnlyWhatChangedAndDropsWhatIsGone) {
    Archive a;
    const std::string kept = a.put("a.owf", owfFile(200));
    const std::string touched = a.put("b.owf", owfFile(200));
    const std::string removed = a.put("sub/c.owf", owfFile(200));
    a.put("readme.txt", "not a recording");
    // The text file shows up in none of the five counts, neither here nor on the rescan below.
    EXPECT_EQ(countsOf(a.scan()), "3 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable");
    EXPECT_EQ(countsOf(a.scan()), "0 added, 0 updated, 0 removed, 3 unchanged, 0 unreadable");

    // Same size and time: not read again, so its row keeps the old samples.
    const auto stampOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        // The same single number of nanoseconds that the catalogue keeps in mtime_ns, which lets
        // the test compare the two exactly at the end.
        return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    };
    // Must be taken before the rewrite on the next line, which gives the file a new time. The
    // rewritten file has as many samples and the same serial, so its size is unchanged too, and
    // nothing but the content differs.
    const std::int64_t keptTime = stampOf(kept);
    a.put("a.owf", owfFile(200, "SN-0001", 50));
    setMtime(kept, keptTime);
    // Another time: read again.
    a.put("b.owf", owfFile(200, "SN-0002"));
    // File times may advance in steps coarser than the gap between two writes, so the rewrite
    // alone could carry the time of the first version. One nanosecond more makes the times differ
    // for certain, and shows that the comparison works to the nanosecond.
    setMtime(touched, stampOf(touched) + 1);
    std::filesystem::remove(removed);
    a.put("d.owf", owfFile(200));
    EXPECT_EQ(countsOf(a.scan()), "1 added, 1 updated, 1 removed, 1 unchanged, 0 unreadable");

    Reader r(a.db());
    // The rewritten file starts at 50. A minimum of 1 therefore comes from the first scan, and a
    // 50 here would mean the file had been read in spite of its unchanged size and time.
    EXPECT_EQ(r.one("SELECT min FROM recordings WHERE name = 'a.owf'"), "1");
    EXPECT_EQ(r.one("SELECT serial FROM recordings WHERE name = 'b.owf'"), "SN-0002");
    EXPECT_EQ(r.count("name = 'c.owf'"), 0);
    EXPECT_EQ(r.count(), 3);
    EXPECT_EQ(r.one("SELECT mtime_ns FROM recordings WHERE name = 'a.owf'"),
              std::to_string(keptTime));
}

// The text is much shorter than the recording, so the size alone gives the change away even if
// both writes carry the same time. A path that stops being a recording counts as removed, although
// the file is still there.
TEST(CatalogScan, ARecordingThatBecomesSomethingElseLosesItsRow) {
    Archive a;
    const std::string path = a.put("x.owf", owfFile(200));
    a.scan();
    a.put("x.owf", "now a text file");
    EXPECT_EQ(countsOf(a.scan()), "0 added, 0 updated, 1 removed, 0 unchanged, 0 unreadable");
    // The temporary Reader closes its connection at the end of this statement, so it holds no lock
    // when the next scan opens the catalogue.
    EXPECT_EQ(Reader(a.db()).count(), 0);
    // Nor is it opened again while it stays as it is.
    EXPECT_EQ(countsOf(a.scan()), "0 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable");
}

// A scan is responsible only for the roots it is given. a.owf is not visited in either of the
// scans below, and its row must not be taken for one whose file has gone.
TEST(CatalogScan, ScanningAFileAloneLeavesTheRestOfTheCatalogue) {
    Archive a;
    a.put("a.owf", owfFile(200));
    const std::string b = a.put("b.owf", owfFile(200));
    a.scan();
    QString why;
    auto db = Database::open(a.db(), why);
    ScanCounts counts;
    ASSERT_TRUE(scan(*db, {b}, {}, counts, why));
    EXPECT_EQ(countsOf(counts), "0 added, 0 updated, 0 removed, 1 unchanged, 0 unreadable");
    std::filesystem::remove(b);
    // Cleared so that the line compared below describes the second scan alone.
    counts = {};
    // The root named here no longer exists. That is not an error: the scan succeeds, drops the row
    // of exactly this path and leaves the other one.
    ASSERT_TRUE(scan(*db, {b}, {}, counts, why));
    EXPECT_EQ(countsOf(counts), "0 added, 0 updated, 1 removed, 0 unchanged, 0 unreadable");
    EXPECT_EQ(Reader(a.db()).count(), 1);
}

// The tree holds a FIFO, a link that leads back to its own root, a link to a folder elsewhere and
// a link to a file. Three recordings must come out: the two real files and the linked file under
// the link's own name.
TEST(CatalogWalk, FifosAreNotOpenedAndFolderLinksNotFollowed) {
    Archive a;
    a.put("a.owf", owfFile(200));
    a.put("deep/b.owf", owfFile(200));
    ASSERT_EQ(mkfifo(a.file("pipe.owf").c_str(), 0600), 0);
    // A loop back up the tree, and a link to a folder outside it.
    ASSERT_EQ(symlink("..", a.file("deep/up").c_str()), 0);
    // A second scratch folder, so that elsewhere.owf can be reached from the archive through the
    // link alone. If its name turned up in the catalogue, the link had been followed.
    Scratch outside;
    outside.write("elsewhere.owf", owfFile(200));
    ASSERT_EQ(symlink(outside.path("").toStdString().c_str(), a.file("out").c_str()), 0);
    // A link to a recording counts as the recording.
    ASSERT_EQ(symlink(a.file("a.owf").c_str(), a.file("alias.dat").c_str()), 0);

    // In a child with an alarm: opening the FIFO would wait for a writer forever.
    const int status = test::inChild([&a] {
        // A scan stuck on the FIFO is ended by the alarm signal after 30 seconds and the child
        // then does not exit with 0. The outcome is passed back as an exit code because a failed
        // expectation recorded in a child process would not reach the parent's test result.
        alarm(30);
        const ScanCounts counts = a.scan();
        return countsOf(counts) == "3 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable" ? 0
                                                                                              : 1;
    });
    EXPECT_EQ(status, 0);
    // b.owf is listed once. Following deep/up would have reached it again through
    // archive/deep/up/deep, under ever longer paths.
    Reader r(a.db());
    EXPECT_EQ(r.column("SELECT name FROM recordings ORDER BY name"),
              (std::vector<std::string>{"a.owf", "alias.dat", "b.owf"}));
}

// A folder that cannot be listed is not proof that its files are gone. The scan must say so and
// leave the rows below that folder alone, or one wrong permission would empty part of the
// catalogue.
TEST(CatalogWalk, AnUnreadableFolderIsReportedAndItsRowsKept) {
    const passwd* nobody = test::nobodyWhenRoot();
    // Permission bits do not stop root, so as root the scan has to run under another account. A
    // null `nobody` is fine for an ordinary user, who is stopped by the bits anyway; for root it
    // means the test cannot be carried out.
    if (geteuid() == 0 && !nobody)
        GTEST_SKIP() << "no user to drop to";
    Archive a;
    a.put("open/a.owf", owfFile(200));
    a.put("closed/b.owf", owfFile(200));
    EXPECT_EQ(countsOf(a.scan()), "2 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable");
    // The catalogue's folder and files open to the user the scan runs as.
    ASSERT_EQ(chmod(QFileInfo(QString::fromStdString(a.db())).path().toStdString().c_str(), 0777),
              0);
    // The two companion files may not exist, so the result of chmod is deliberately not checked
    // here. The catalogue was made by the first scan under the parent's account, and the child
    // needs write access to it.
    for (const char* extra : {"", "-wal", "-shm"})
        chmod((a.db() + extra).c_str(), 0666);
    ASSERT_EQ(chmod(a.file("closed").c_str(), 0), 0);
    const int status = test::inChild(
        [&a] {
            std::vector<std::string> reports;
            const ScanCounts counts = a.scan(&reports);
            // a.owf is the one unchanged file. b.owf is counted nowhere, neither as unchanged,
            // since it was not seen, nor as removed, and the single report must name the closed
            // folder.
            return countsOf(counts) == "0 added, 0 updated, 0 removed, 1 unchanged, 0 unreadable" &&
                           reports.size() == 1 && reports[0].find("closed") != std::string::npos
                       ? 0
                       : 1;
        },
        nobody);
    // Reopened before the outcome is checked, so that the folder can be entered and emptied
    // afterwards whether or not the test passed.
    chmod(a.file("closed").c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Reader(a.db()).count(), 2);
}

// Every row is whole: a recording's measurements and envelope are there.
void expectWholeRows(const Reader& r) {
    // integrity_check covers the structure of the database, and the count below covers the content
    // of rows without an error. The 1024 is 256 envelope pairs of four bytes. A missing serial
    // counts as a broken row, so this helper suits catalogues of recordings that carry one, as the
    // files made by owfFile do.
    EXPECT_EQ(r.one("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(r.count("error IS NULL AND (samples IS NULL OR rms IS NULL OR "
                      "length(envelope) != 1024 OR serial IS NULL)"),
              0);
}

// A child scans 1500 files and is killed in the middle. What it had committed must be complete
// rows, and the next run must pick up from them without reading those files again. The moment of
// the kill varies, so the expectations are stated relative to the number of rows found after it.
TEST(CatalogDurability, AKilledRunLeavesWholeRowsAndTheNextRunFinishes) {
    Archive a;
    constexpr int FILES = 1500;
    for (int i = 0; i < FILES; ++i)
        a.put(QStringLiteral("f%1.owf").arg(i, 4, 10, QLatin1Char('0')), owfFile(2000));
    const pid_t child = test::startChild([&a] {
        // Small batches make rows visible early and often, which leaves a wide stretch of time in
        // which some rows are in and others are not.
        a.scan(nullptr, 20);
        return 0;
    });
    // Killed as soon as some rows are in, or at the end if it never gets there first.
    long long before = 0;
    int code = 0;
    // Bounds the wait: 20000 rounds with a pause of a millisecond each are at least 20 seconds.
    // Leaving the loop without having seen a row is no failure, because the checks below also hold
    // for an empty or a finished catalogue.
    for (int tries = 0; tries < 20000; ++tries) {
        if (test::childEnded(child, code))
            break;
        // The child may not have created the file yet, and Reader would record a failure for a
        // missing one.
        if (fs::exists(a.db())) {
            const Reader r(a.db());
            // Quiet: the run may not have made the table yet.
            const auto rows = r.column("SELECT count(*) FROM recordings", true);
            if (!rows.empty() && std::stoll(rows[0]) > 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    // SIGKILL gives the child no chance to tidy up. Waiting for its end makes sure that its locks
    // are gone and that no further row can arrive while the rows are counted.
    test::waitChild(child);
    {
        const Reader r(a.db());
        expectWholeRows(r);
        before = r.count();
    }
    // Written to the test's report, since a run in which the count is 0 or 1500 passes but did not
    // exercise an interrupted scan.
    RecordProperty("rows_before_the_kill", static_cast<int>(before));
    const ScanCounts counts = a.scan();
    // Committed rows are reused and the rest are read now. If 40 rows survived the kill, this run
    // adds 1460 and finds 40 unchanged; any other split means that rows were lost or read twice.
    EXPECT_EQ(counts.added, FILES - before);
    EXPECT_EQ(counts.unchanged, before);
    const Reader r(a.db());
    EXPECT_EQ(r.count(), FILES);
    expectWholeRows(r);
}

// Two processes scan the same folder into the same catalogue. Which of them adds a given file
// depends on timing, so the separate counts are not compared: both have to succeed, and together
// they must leave one whole row per file.
TEST(CatalogDurability, TwoRunsAtOnceBothFinish) {
    Archive a;
    for (int i = 0; i < 600; ++i)
        a.put(QStringLiteral("f%1.owf").arg(i), owfFile(1000));
    // Each child opens its own connection, because an SQLite connection must not be carried across
    // a fork. The exit code tells where it went wrong: 2 when the catalogue could not be opened, 1
    // when the scan failed.
    auto run = [&a] {
        QString why;
        auto db = Database::open(a.db(), why);
        if (!db)
            return 2;
        ScanOptions options;
        // Ten rows a batch means many short transactions, so the two runs get in each other's way
        // often instead of one finishing in a single step.
        options.batchRows = 10;
        ScanCounts counts;
        return scan(*db, {a.rootBytes()}, options, counts, why) ? 0 : 1;
    };
    const pid_t first = test::startChild(run);
    // Both are started before either is waited for; otherwise the runs would follow each other and
    // nothing would compete.
    const pid_t second = test::startChild(run);
    EXPECT_EQ(test::waitChild(first), 0);
    EXPECT_EQ(test::waitChild(second), 0);
    const Reader r(a.db());
    EXPECT_EQ(r.count(), 600);
    expectWholeRows(r);
}

TEST(CatalogDurability, ACatalogueMadeAgainHoldsTheSameRows) {
    Archive a;
    a.put("a.owf", owfFile(300));
    a.put("b/c.wav", wavFile(test::ramp(400)));
    a.scan();
    // quote() turns a blob into readable hex and a null into the word NULL. Without it a single
    // null would make the whole concatenated row null and hide every difference in it. The order
    // by path makes the comparison independent of the order of insertion.
    const std::string dump =
        "SELECT quote(path) || quote(size) || quote(mtime_ns) || quote(rms) || "
        "quote(envelope) FROM recordings ORDER BY path";
    const auto first = Reader(a.db()).column(dump);
    // All that SQLite may keep beside the file goes as well, since a leftover log must not feed
    // the new catalogue. Removing a file that is not there is no error.
    for (const char* extra : {"", "-wal", "-shm"})
        fs::remove(a.db() + extra);
    a.scan();
    EXPECT_EQ(Reader(a.db()).column(dump), first);
}

TEST(CatalogSchema, VersionJournalAndTheDocumentedColumns) {
    Archive a;
    a.put("a.owf", owfFile(200));
    a.scan();
    const Reader r(a.db());
    // The schema version as the current program writes it. A change of schema has to raise it here
    // and in the upgrade tests below, which expect every older catalogue to arrive at this same
    // number.
    EXPECT_EQ(r.one("PRAGMA user_version"), "5");
    // Left in a rollback journal, which needs nothing beside the file to read.
    EXPECT_EQ(r.one("PRAGMA journal_mode"), "delete");
    for (const char* extra : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(a.db() + extra)) << extra;
    // The order matters as much as the names, for it is compared with the table's own column
    // order. Columns added by later schemas stand at the end, where ALTER TABLE would put them:
    // the version 3 table further down ends with path_bytes, and channels and sample_format follow
    // it here.
    const std::vector<std::string> documented = {"path",
                                                 "folder",
                                                 "name",
                                                 "size",
                                                 "mtime_ns",
                                                 "format",
                                                 "error",
                                                 "test_type",
                                                 "serial",
                                                 "units",
                                                 "units_per_count",
                                                 "bits",
                                                 "offset",
                                                 "sample_period_s",
                                                 "samples",
                                                 "duration_s",
                                                 "min",
                                                 "max",
                                                 "peak_to_peak",
                                                 "mean",
                                                 "rms",
                                                 "ac_rms",
                                                 "min_value",
                                                 "max_value",
                                                 "peak_to_peak_value",
                                                 "mean_value",
                                                 "rms_value",
                                                 "ac_rms_value",
                                                 "frequency_hz",
                                                 "period_s",
                                                 "duty_cycle",
                                                 "rise_time_s",
                                                 "fall_time_s",
                                                 "envelope",
                                                 "samples_expected",
                                                 "path_bytes",
                                                 "channels",
                                                 "sample_format"};
    EXPECT_EQ(r.column("SELECT name FROM pragma_table_info('recordings') ORDER BY cid"),
              documented);
    // Sorting and filtering by these go through an index that leads with them.
    for (const char* column : {"serial", "folder", "rms_value", "mtime_ns"})
        EXPECT_EQ(
            r.one(std::string(
                      "SELECT count(*) FROM pragma_index_list('recordings') AS l "
                      "JOIN pragma_index_info(l.name) AS i WHERE i.seqno = 0 AND i.name = '") +
                  column + "'"),
            "1")
            << column;
}

// Builds a current catalogue, takes away what version 1 lacked and lets a plain open repair it.
// The second half asks SQLite for its query plan, because a missing index would not change any
// result, only the time a rescan takes on a large catalogue.
TEST(CatalogSchema, AVersionOneCatalogueGainsTheStampIndexInPlace) {
    Archive a;
    a.put("a.owf", owfFile(200));
    a.scan();
    {
        // As version 1 left it: no index of path, size and time.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(a.db().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP INDEX recordings_stamp; PRAGMA user_version = 1", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        // Closed before Database opens the file, so the upgrade does not have to wait for this
        // connection.
        sqlite3_close(db);
    }
    QString why;
    // The opened catalogue is dropped at once: opening it for writing is what upgrades it, and
    // closing it lets the Reader below see the result.
    ASSERT_TRUE(Database::open(a.db(), why)) << why.toStdString();
    const Reader r(a.db());
    EXPECT_EQ(r.one("PRAGMA user_version"), "5");
    EXPECT_EQ(r.one("SELECT count(*) FROM recordings"), "1");
    // A rescan's look at the rows is answered by the index alone.
    sqlite3_stmt* plan = nullptr;
    // The condition covers the path x itself and everything below it as a folder. The character 0
    // follows the slash directly in ASCII, so the range from 'x/' up to 'x0' holds exactly the
    // paths that begin with 'x/', and unlike LIKE it can be answered from a sorted index.
    ASSERT_EQ(sqlite3_prepare_v2(r.get(),
                                 "EXPLAIN QUERY PLAN SELECT path, size, mtime_ns FROM recordings "
                                 "WHERE path = 'x' OR (path >= 'x/' AND path < 'x0')",
                                 -1, &plan, nullptr),
              SQLITE_OK);
    std::string details;
    // The fourth column of EXPLAIN QUERY PLAN is the readable description of a step. The lines are
    // joined so that a failure can print the whole plan.
    while (sqlite3_step(plan) == SQLITE_ROW)
        details += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("\n");
    sqlite3_finalize(plan);
    // COVERING says that the three columns come from the index without touching the table, whose
    // rows are large because of their envelopes. The absence of SCAN says that the index is
    // searched by range and not read from end to end.
    EXPECT_NE(details.find("COVERING INDEX recordings_stamp"), std::string::npos) << details;
    EXPECT_EQ(details.find("SCAN"), std::string::npos) << details;
}

// The schema of version 3, as that program wrote it.
constexpr const char* SCHEMA_3 =
    "CREATE TABLE recordings (\"path\" TEXT NOT NULL, \"folder\" TEXT NOT NULL, \"name\" TEXT "
    "NOT NULL, \"size\" INTEGER NOT NULL, \"mtime_ns\" INTEGER NOT NULL, \"format\" TEXT, "
    "\"error\" TEXT, \"test_type\" TEXT, \"serial\" TEXT, \"units\" TEXT, \"units_per_count\" "
    "REAL, \"bits\" INTEGER, \"offset\" INTEGER, \"sample_period_s\" REAL, \"samples\" "
    "INTEGER, \"duration_s\" REAL, \"min\" INTEGER, \"max\" INTEGER, \"peak_to_peak\" INTEGER, "
    "\"mean\" REAL, \"rms\" REAL, \"ac_rms\" REAL, \"min_value\" REAL, \"max_value\" REAL, "
    "\"peak_to_peak_value\" REAL, \"mean_value\" REAL, \"rms_value\" REAL, \"ac_rms_value\" "
    "REAL, \"frequency_hz\" REAL, \"period_s\" REAL, \"duty_cycle\" REAL, \"rise_time_s\" REAL, "
    "\"fall_time_s\" REAL, \"envelope\" BLOB, \"samples_expected\" INTEGER, \"path_bytes\" "
    "BLOB);"
    "CREATE TABLE other_files (path TEXT NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT "
    "NULL, path_bytes BLOB);"
    "CREATE UNIQUE INDEX recordings_key ON recordings(coalesce(path_bytes, path));"
    "CREATE UNIQUE INDEX other_files_key ON other_files(coalesce(path_bytes, path));"
    "CREATE INDEX recordings_serial ON recordings(serial);"
    "CREATE INDEX recordings_folder ON recordings(folder);"
    "CREATE INDEX recordings_name ON recordings(name);"
    "CREATE INDEX recordings_mtime ON recordings(mtime_ns);"
    "CREATE INDEX recordings_rms_value ON recordings(rms_value);"
    "CREATE INDEX recordings_duration ON recordings(duration_s);"
    "CREATE INDEX recordings_stamp ON recordings(path, size, mtime_ns, path_bytes);"
    "CREATE INDEX recordings_read_again ON recordings(path) WHERE error IS NOT NULL OR "
    "samples_expected IS NULL;"
    "PRAGMA user_version = 3;";

// Follows one old row through a merge, an upgrade, a rescan of the unchanged file and a rescan
// after a change. The stored values, 300 samples with an rms of 7, are deliberately not what the
// file would give today, so at each stage they show whether the row is the old one or a new
// measurement.
TEST(CatalogSchema, AVersionThreeCatalogueGainsChannelsAndItsRowsStayUntilTheirFilesChange) {
    Archive a;
    const std::string stereo = a.put("stereo24.wav", stereo24());
    setMtime(stereo, 1'000'000'000'000'000'000);
    {
        // The row version 3 made of it: measured as one channel (an rms of 7).
        sqlite3* db = nullptr;
        // No scan has run yet, so this open creates the catalogue file, and the schema on the next
        // line is all it contains.
        ASSERT_EQ(sqlite3_open(a.db().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, SCHEMA_3, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_stmt* put = nullptr;
        // The time in the statement is the one given to the file above and ?3 is the file's real
        // size. Both have to match, or the later scan would take the file for changed and replace
        // the row too early.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO recordings (path, folder, name, size, mtime_ns, "
                                     "format, samples, rms, samples_expected) VALUES (?1, ?2, "
                                     "'stereo24.wav', ?3, 1000000000000000000, 'wav', 300, 7, 300)",
                                     -1, &put, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(put, 1, stereo.c_str(), -1, SQLITE_TRANSIENT);
        // rootBytes() returns a temporary string that is gone after this statement, while the
        // value is needed when the statement is stepped. SQLITE_TRANSIENT makes SQLite keep a copy
        // of its own.
        sqlite3_bind_text(put, 2, a.rootBytes().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 3, static_cast<sqlite3_int64>(fs::file_size(stereo)));
        ASSERT_EQ(sqlite3_step(put), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(put);
        sqlite3_close(db);
    }
    // Merged as it is, its row is channel 1.
    Scratch s;
    // The merge has to come before the upgrade further down, since after it the shard would no
    // longer be a version 3 catalogue.
    const std::string into = s.path("all.sqlite").toStdString();
    QString why;
    {
        auto all = Database::open(into, why);
        ASSERT_TRUE(all) << why.toStdString();
        // Only the number of added rows is of interest here, so the other four counts share one
        // variable.
        std::int64_t added = 0, n = 0;
        ASSERT_TRUE(all->merge(a.db(), added, n, n, n, n, why)) << why.toStdString();
        EXPECT_EQ(added, 1);
    }
    const std::string channelRows = "SELECT channel || ' ' || samples || ' ' || rms FROM channels";
    // rms is a REAL column, so the integer 7 inserted above comes back as 7.0.
    EXPECT_EQ(Reader(into).column(channelRows), std::vector<std::string>{"1 300 7.0"});
    // Upgraded in place: the same, and the new columns unknown.
    ASSERT_TRUE(Database::open(a.db(), why)) << why.toStdString();
    {
        const Reader r(a.db());
        EXPECT_EQ(r.one("PRAGMA user_version"), "5");
        EXPECT_EQ(r.column(channelRows), std::vector<std::string>{"1 300 7.0"});
        // quote() writes a null as the word NULL, once for each of the two new columns, followed
        // by the old rms. The upgrade leaves the values unknown and does not guess 1 channel or a
        // format.
        EXPECT_EQ(r.one("SELECT quote(channels) || quote(sample_format) || rms FROM recordings"),
                  "NULLNULL7.0");
    }
    // Read again only once the file changes.
    EXPECT_EQ(countsOf(a.scan()), "0 added, 0 updated, 0 removed, 1 unchanged, 0 unreadable");
    EXPECT_EQ(Reader(a.db()).column(channelRows), std::vector<std::string>{"1 300 7.0"});
    // One nanosecond later is enough for the file to count as changed, though its content is the
    // same. It is now read by the current code and its old row gives way to a measurement of both
    // channels.
    setMtime(stereo, 1'000'000'000'000'000'001);
    EXPECT_EQ(countsOf(a.scan()), "0 added, 1 updated, 0 removed, 0 unchanged, 0 unreadable");
    const Reader r(a.db());
    EXPECT_EQ(channelsOf(r, "stereo24.wav"),
              (std::vector<std::string>{"1 100 0 99000", "2 100 -198000 0"}));
    EXPECT_EQ(r.one("SELECT channels || sample_format FROM recordings"), "2pcm24");
}

// Writing the version number is enough to turn the new file into a real database of schema 99. It
// holds no tables, so the refusal must rest on the number alone.
TEST(CatalogSchema, ACatalogueOfANewerProgramIsRefused) {
    Scratch s;
    const std::string file = s.path("newer.sqlite").toStdString();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QString why;
    EXPECT_FALSE(Database::open(file, why));
    EXPECT_TRUE(why.contains("newer")) << why.toStdString();
}

TEST(CatalogSchema, AnotherProgramsDatabaseIsRefusedAndLeftAsItIs) {
    // A notes database chosen by mistake (File > Open Catalogue, --db): it
    // gains no tables, no WAL journal and no schema version.
    Scratch s;
    const std::string file = s.path("notes.db").toStdString();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE notes (body TEXT); "
                               "INSERT INTO notes VALUES ('hello')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Taken after the connection is closed, when everything has been written to the file. Any
    // later difference must then come from the attempt to open it as a catalogue.
    const QByteArray before = test::readBytes(QString::fromStdString(file));
    QString why;
    EXPECT_FALSE(Database::open(file, why));
    EXPECT_EQ(why, "not a catalogue of recordings");
    // Compared outside the macro, so a failure prints the message and not two dumps of a binary
    // file.
    EXPECT_TRUE(test::readBytes(QString::fromStdString(file)) == before) << "the file was changed";
    EXPECT_FALSE(fs::exists(file + "-wal"));
    EXPECT_FALSE(fs::exists(file + "-shm"));

    // An empty file, as a new one, becomes a catalogue.
    const std::string empty = s.write("empty.sqlite", QByteArray()).toStdString();
    // SQLite treats a file of zero bytes as a database without content. It holds nothing that
    // belongs to another program, so it may be taken over.
    EXPECT_TRUE(Database::open(empty, why)) << why.toStdString();
}

// Three paths are spread over two catalogues, and one of them is in both with different times.
// Merging in either order has to end with the same rows, so that it does not matter in which order
// shards arrive.
TEST(CatalogMerge, NewestRowPerPathWins) {
    Archive a;
    const std::string shared = a.put("shared.owf", owfFile(200, "OLD"));
    a.put("only-a.owf", owfFile(200));
    setMtime(shared, 1'000'000'000'000'000'000);
    a.scan();
    // B has a folder and a catalogue of its own, but its catalogue is also given a file from A's
    // folder. That is how the same path gets into both.
    Archive b;
    // The same path in both, newer in B.
    QString why;
    {
        auto db = Database::open(b.db(), why);
        ScanCounts counts;
        // Overwrites the file that A's catalogue has already recorded as OLD. A is not scanned
        // again, so the two catalogues now disagree about this path.
        const std::string newer = a.put("shared.owf", owfFile(200, "NEW"));
        setMtime(newer, 1'000'000'000'000'000'001);
        const std::string other = b.put("only-b.owf", owfFile(200));
        ASSERT_TRUE(scan(*db, {newer, other}, {}, counts, why));
    }
    Scratch s;
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "B then A" : "A then B");
        const std::string into = s.path(reversed ? "ba.sqlite" : "ab.sqlite").toStdString();
        auto db = Database::open(into, why);
        std::int64_t added = 0, updated = 0, removed = 0, unchanged = 0, unreadable = 0;
        for (const std::string& shard :
             reversed ? std::vector{b.db(), a.db()} : std::vector{a.db(), b.db()})
            ASSERT_TRUE(db->merge(shard, added, updated, removed, unchanged, unreadable, why))
                << why.toStdString();
        // With A first, its two rows are added, then only-b is added and shared is updated. With B
        // first, its two rows are added, then only-a is added and shared stays unchanged. Three
        // are added either way, and the fourth row falls under one of the two counts summed below.
        EXPECT_EQ(added, 3);
        EXPECT_EQ(updated + unchanged, 1);
        const Reader r(into);
        EXPECT_EQ(r.count(), 3);
        EXPECT_EQ(r.one("SELECT serial FROM recordings WHERE name = 'shared.owf'"), "NEW");
    }
    auto db = Database::open(s.path("x.sqlite").toStdString(), why);
    std::int64_t n = 0;
    // A shard that does not exist must be an error, and asking for it must not create it, as an
    // ordinary SQLite open would.
    EXPECT_FALSE(db->merge(s.path("missing.sqlite").toStdString(), n, n, n, n, n, why));
    EXPECT_FALSE(fs::exists(s.path("missing.sqlite").toStdString()));
}

TEST(CatalogMerge, AFileThatBecameOrStoppedBeingARecordingIsInOneTableOnly) {
    // The same path catalogued twice: as a recording and, later or earlier,
    // as a file that is none. The newer row wins whichever table it is in.
    for (const bool recordingIsNewer : {false, true}) {
        SCOPED_TRACE(recordingIsNewer ? "a recording now" : "no recording now");
        // Both archives supply a catalogue, but x.owf exists in the first one's folder alone and
        // is rewritten between the two scans. The two catalogues thus describe the same path at
        // different times.
        Archive older, newer;
        const std::string name = older.file("x.owf");
        for (Archive* archive : {&older, &newer}) {
            // True for exactly one of the two rounds. When the recording is the newer one, the
            // first round writes text and the second a recording; otherwise it is the other way
            // round.
            const bool recording = (archive == &newer) == recordingIsNewer;
            older.put("x.owf", recording ? owfFile(200, "UNIT-1") : QByteArray("just text"));
            setMtime(name,
                     archive == &older ? 1'000'000'000'000'000'000 : 1'000'000'000'000'000'001);
            QString why;
            auto db = Database::open(archive->db(), why);
            ScanCounts counts;
            ASSERT_TRUE(scan(*db, {name}, {}, counts, why)) << why.toStdString();
        }
        QString why;
        auto db = Database::open(older.db(), why);
        std::int64_t added = 0, updated = 0, removed = 0, unchanged = 0, unreadable = 0;
        // The newer catalogue is merged into the older one, so in both cases the incoming row has
        // to win and the existing row in the other table has to go.
        ASSERT_TRUE(db->merge(newer.db(), added, updated, removed, unchanged, unreadable, why))
            << why.toStdString();
        // Closes the catalogue before it is read through a separate connection.
        db.reset();
        const Reader r(older.db());
        // The two counts are checked together: a path left in both tables would count as a
        // recording and as none at once.
        EXPECT_EQ(r.one("SELECT count(*) FROM recordings"), recordingIsNewer ? "1" : "0");
        EXPECT_EQ(r.one("SELECT count(*) FROM other_files"), recordingIsNewer ? "0" : "1");
    }
}

// Turns the catalogue `file` back into what version 1 of the schema left: the
// same rows, without the index of path, size and time.
void backToVersionOne(const std::string& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX recordings_stamp; PRAGMA user_version = 1", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// A digest stands for the whole content, and in hex a mismatch prints as one short line. An empty
// or unreadable file would still give a digest, so opening is checked separately.
QByteArray sha256Of(const std::string& file) {
    QFile in(QString::fromStdString(file));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file;
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256).toHex();
}

// A shard of an older program is only read by a merge: its bytes stay as they
// were, writable or not (a chmod stops no root, so what counts is the file).
TEST(CatalogMerge, AVersionOneShardIsReadAsItIsAndLeftUnchanged) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only shard in a read-only folder" : "writable shard");
        Archive a;
        a.put("x/one.owf", owfFile(200, "UNIT-1"));
        a.put("x/two.owf", owfFile(300, "UNIT-2"));
        a.scan();
        backToVersionOne(a.db());
        const QString folder = QFileInfo(QString::fromStdString(a.db())).path();
        // The shard gets a folder of its own so that this folder can be closed to writing while
        // the merged catalogue can still be created one level up.
        const QString shard = folder + "/shards/old.sqlite";
        QDir().mkpath(folder + "/shards");
        ASSERT_TRUE(QFile::rename(QString::fromStdString(a.db()), shard));
        if (readOnly) {
            // The permissions are changed last, after the rename: moving the file into the folder
            // needs write access to that folder.
            ASSERT_EQ(chmod(shard.toUtf8().constData(), 0444), 0);
            ASSERT_EQ(chmod((folder + "/shards").toUtf8().constData(), 0555), 0);
        }
        const QByteArray before = sha256Of(shard.toStdString());

        const QString into = folder + "/all.sqlite";
        const test::Outcome merged = test::cli({"catalog", "--db", into, "--merge", shard});
        EXPECT_EQ(merged.exitCode, 0) << merged.err.toStdString();
        // Both rows count as added because the target is new. The digest checked next shows that
        // an old schema is read without being upgraded on the way.
        EXPECT_EQ(merged.out, "2 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable\n");
        EXPECT_EQ(sha256Of(shard.toStdString()), before);
        if (readOnly) { // nothing made beside it either, whoever runs the merge
            EXPECT_EQ(QDir(folder + "/shards").entryList(QDir::Files | QDir::Hidden),
                      QStringList{"old.sqlite"});
            // Nor does a run write into it, whoever runs it.
            EXPECT_NE(test::cli({"catalog", "--db", shard, a.root()}).exitCode, 0);
            // The run that was just refused aimed at the shard as its own catalogue, so this is
            // where an upgrade or a half-started write would have shown.
            EXPECT_EQ(sha256Of(shard.toStdString()), before);
        }
        // Reader opens read-only and cannot upgrade anything, so the version it sees is what is
        // really in the file: still 1 in the shard, and 5 in the merged catalogue below.
        EXPECT_EQ(Reader(shard.toStdString()).one("PRAGMA user_version"), "1");
        const Reader all(into.toStdString());
        EXPECT_EQ(all.one("PRAGMA user_version"), "5");
        EXPECT_EQ(all.column("SELECT serial FROM recordings ORDER BY serial"),
                  (std::vector<std::string>{"UNIT-1", "UNIT-2"}));

        // Opened only to read, its rows are there as they are.
        QString why;
        // The last argument asks for reading only. Without it, opening a version 1 catalogue would
        // upgrade it and the digest checked below would change.
        const auto opened = Database::open(shard.toStdString(), why, true);
        ASSERT_TRUE(opened) << why.toStdString();
        Statement rows(opened->handle(), "SELECT count(*) FROM recordings");
        ASSERT_EQ(rows.step(), SQLITE_ROW);
        EXPECT_EQ(rows.integer(0), 2);
        EXPECT_EQ(sha256Of(shard.toStdString()), before);
        // The folder is made writable again so that its file can be deleted afterwards by a user
        // other than root.
        chmod((folder + "/shards").toUtf8().constData(), 0755);
    }
}

// Another account's catalogue, in a folder this user may not write, the file
// keeping its write bits: read and merged by anyone the system lets read it,
// and nothing is made beside it, whoever reads it (root too). Also one that an
// older program left in WAL mode.
TEST(CatalogAccess, AnotherAccountsCatalogueIsReadAndNothingIsMadeBesideIt) {
    // Needs root twice over: to make files that belong to someone else from the child's point of
    // view, and to run the child under another account. When no such account is to be had, the
    // test is skipped.
    const passwd* other = test::nobodyWhenRoot();
    if (!other)
        GTEST_SKIP() << "reading as another account needs root";
    for (const bool leftInWal : {false, true}) {
        SCOPED_TRACE(leftInWal ? "left in WAL mode" : "as a run leaves it");
        Archive a;
        a.put("one.owf", owfFile(200, "UNIT-1"));
        a.put("two.owf", owfFile(300, "UNIT-2"));
        a.scan();
        if (leftInWal) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(a.db().c_str(), &db), SQLITE_OK);
            // WAL mode is recorded in the database file and outlasts the connection, while the log
            // and its index are removed on a clean close. Someone who opens such a file in the
            // ordinary way needs to create them again, which is impossible in a folder without
            // write access.
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        const QString top = QFileInfo(QString::fromStdString(a.db())).path();
        const QString theirs = top + "/theirs", mine = top + "/mine";
        const std::string shard = (theirs + "/catalog.sqlite").toStdString();
        QDir().mkpath(theirs);
        QDir().mkpath(mine);
        ASSERT_TRUE(QFile::rename(QString::fromStdString(a.db()), QString::fromStdString(shard)));
        // The other account must be able to pass through the common folder to reach either of the
        // two below it.
        ASSERT_EQ(chmod(top.toUtf8().constData(), 0755), 0);
        ASSERT_EQ(chmod(theirs.toUtf8().constData(), 0755), 0);
        ASSERT_EQ(chmod(shard.c_str(), 0644), 0);
        // The reader's own result goes here, so this is the one folder the other account may write
        // to.
        ASSERT_EQ(chmod(mine.toUtf8().constData(), 0777), 0);
        const std::string into = (mine + "/all.sqlite").toStdString();
        const int read = test::inChild(
            [&] {
                QString why;
                std::int64_t added = 0, updated = 0, removed = 0, unchanged = 0, unreadable = 0;
                // Read in the child, under the other account. Each way to fail has its own exit
                // code: 1 when the shard cannot be opened, 2 when its rows are not the two
                // expected, 3 when the merge fails and 4 when it adds the wrong number. Messages
                // go to standard error, which the child shares with the test.
                const auto db = Database::open(shard, why, true);
                if (!db)
                    return std::fprintf(stderr, "%s\n", qPrintable(why)), 1;
                Statement rows(db->handle(), "SELECT count(*) FROM recordings");
                if (rows.step() != SQLITE_ROW || rows.integer(0) != 2)
                    return 2;
                const auto all = Database::open(into, why);
                if (!all || !all->merge(shard, added, updated, removed, unchanged, unreadable, why))
                    return std::fprintf(stderr, "%s\n", qPrintable(why)), 3;
                return added == 2 ? 0 : 4;
            },
            other);
        EXPECT_EQ(read, 0);
        // The same merge again, this time by root, whom no permission bit would stop from leaving
        // files next to the shard. The listing below therefore covers both readers.
        const test::Outcome merged = test::cli(
            {"catalog", "--db", top + "/all.sqlite", "--merge", theirs + "/catalog.sqlite"});
        EXPECT_EQ(merged.exitCode, 0) << merged.err.toStdString();
        EXPECT_EQ(merged.out, "2 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable\n");
        EXPECT_EQ(QDir(theirs).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"catalog.sqlite"});
        EXPECT_EQ(Reader(into).count(), 2);
    }
}

// Whether `text` is valid UTF-8, as Python's sqlite3 needs every text to be.
bool validUtf8(const std::string& text) {
    // Decoding replaces each invalid part with the replacement character, which encodes to other
    // bytes, so the round trip returns the input only if it was valid. "caf" followed by E9 comes
    // back as "caf" followed by EF BF BD and is found invalid.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() ==
           text;
}

// Names in Latin-1 that differ only where they are not UTF-8: text columns hold
// valid UTF-8, the exact bytes are kept and every use finds the file by them.
TEST(CatalogNames, ANameThatIsNotUtf8KeepsItsBytesAndItsTextStaysValid) {
    Archive a;
    const std::string folder = a.rootBytes() + "/d\xe9p\xf4t";
    // Made with the system call, and the files below with a plain stream, because put() takes a
    // QString, which cannot carry bytes that are not valid text.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // The first two names differ in one byte, E9 against E8. Neither byte is valid UTF-8 there, so
    // as text the two paths become identical and only the exact bytes tell them apart.
    const std::vector<std::string> names = {folder + "/caf\xe9.owf", folder + "/caf\xe8.owf",
                                            a.rootBytes() + "/plain.owf"};
    for (const std::string& name : names) {
        std::ofstream out(name, std::ios::binary);
        const QByteArray bytes = owfFile(200);
        out.write(bytes.constData(), bytes.size());
    }
    EXPECT_EQ(countsOf(a.scan()), "3 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable");
    {
        const Reader r(a.db());
        for (const char* column : {"path", "folder", "name"})
            for (const std::string& text :
                 r.column(std::string("SELECT ") + column + " FROM recordings"))
                EXPECT_TRUE(validUtf8(text)) << column << ": " << text;
        // A name that is valid text has no path_bytes, which hex() shows as an empty string, and
        // nulls sort first. Of the other two, names[1] comes before names[0] because E8 is less
        // than E9.
        EXPECT_EQ(r.column("SELECT hex(path_bytes) FROM recordings ORDER BY path_bytes"),
                  (std::vector<std::string>{
                      "", QByteArray::fromStdString(names[1]).toHex().toUpper().toStdString(),
                      QByteArray::fromStdString(names[0]).toHex().toUpper().toStdString()}));
        // Either of the two rows may be picked by LIMIT 1. It makes no difference, as both show
        // the same text with one replacement character.
        EXPECT_EQ(r.one("SELECT name FROM recordings WHERE path_bytes IS NOT NULL LIMIT 1"),
                  "caf\xef\xbf\xbd.owf");
    }
    // Found again by their bytes: unchanged, then one gone.
    EXPECT_EQ(countsOf(a.scan()), "0 added, 0 updated, 0 removed, 3 unchanged, 0 unreadable");
    QString why;
    {
        auto db = Database::open(a.db(), why);
        ASSERT_TRUE(db) << why.toStdString();
        // The window opens, trends and rescans by the exact bytes.
        RowQuery query;
        query.columns = {columnIndex("path")};
        std::vector<std::vector<Cell>> rows;
        ASSERT_TRUE(fetchRows(*db, query, 0, 10, rows, why)) << why.toStdString();
        std::vector<std::string> fetched;
        for (const auto& row : rows)
            fetched.push_back(row[0].bytes);
        // Both sides are sorted by their bytes: two of the paths have the same text, so the order
        // in which the query returns them says nothing.
        std::sort(fetched.begin(), fetched.end());
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(fetched, sorted);
        // One of the recordings lies in a subfolder, yet only the archive's root is expected: a
        // folder below another one in the catalogue is not a top folder.
        EXPECT_EQ(topFolders(*db, why), std::vector<std::string>{a.rootBytes()});
        TrendSelection selection;
        // Choosing by the displayed text would match both caf files. Exactly one row must come
        // back, and with the original bytes, so that the file can be opened by that path.
        selection.paths = {names[0]};
        std::vector<TrendRow> trend;
        ASSERT_TRUE(trendRows(*db, columnIndex("rms"), selection, trend, why));
        ASSERT_EQ(trend.size(), 1u);
        EXPECT_EQ(trend[0].path, names[0]);
    }
    // Of two rows with the same text, just the one whose file is gone may be dropped. It also
    // leaves a single caf row, which the rebuilding of the old schema below depends on.
    ASSERT_EQ(unlink(names[1].c_str()), 0);
    EXPECT_EQ(countsOf(a.scan()), "0 added, 0 updated, 1 removed, 2 unchanged, 0 unreadable");

    // A catalogue of schema 2 held such a name as it was: mended in place, and
    // as a shard read as it is.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(a.db().c_str(), &db), SQLITE_OK);
        std::string old;
        // Collects the columns that come before samples_expected, so path_bytes and all later ones
        // are left out of the rebuilt table.
        for (std::size_t i = 0; i < SAMPLES_EXPECTED_COLUMN; ++i)
            old += std::string(old.empty() ? "" : ", ") + '"' + COLUMNS[i].name + '"';
        // Copies the table without the newer columns, then puts the raw bytes back into the text
        // column, as the old schema held them. The lookup goes by the displayed path, which is
        // unambiguous because one caf file remains. Dropping the old table takes its indexes with
        // it, so a unique index on path is made anew.
        const std::string sql =
            "CREATE TABLE v2 AS SELECT " + old +
            " FROM recordings; UPDATE v2 SET path = CAST((SELECT path_bytes FROM recordings "
            "WHERE recordings.path = v2.path) AS TEXT) WHERE path LIKE '%caf%'; DROP TABLE "
            "recordings; ALTER TABLE v2 RENAME TO recordings; CREATE UNIQUE INDEX v2_path ON "
            "recordings(path); PRAGMA user_version = 2";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    Scratch s;
    const std::string into = s.path("all.sqlite").toStdString();
    {
        // Merged first, while the shard still has schema 2; the plain open after this block
        // upgrades it. Both ways must lead to the same row, which the loop at the end checks in
        // both files.
        auto all = Database::open(into, why);
        ASSERT_TRUE(all) << why.toStdString();
        std::int64_t added = 0, n = 0;
        ASSERT_TRUE(all->merge(a.db(), added, n, n, n, n, why)) << why.toStdString();
        EXPECT_EQ(added, 2);
    }
    ASSERT_TRUE(Database::open(a.db(), why)) << why.toStdString();
    for (const std::string& file : {into, a.db()}) {
        const Reader r(file);
        EXPECT_EQ(r.one("PRAGMA user_version"), "5");
        // The raw name has moved into path_bytes and the path column has become valid text. The
        // bytes are handed over as a hex literal because they could not be part of a valid SQL
        // text.
        EXPECT_EQ(r.one("SELECT count(*) FROM recordings WHERE path_bytes = CAST(x'" +
                        QByteArray::fromStdString(names[0]).toHex().toStdString() +
                        "' AS BLOB) AND path = '" + validText(names[0]) + "'"),
                  "1")
            << file;
    }
}

TEST(CatalogScan, ATruncatedRecordingIsFoundAndARescanReportsWhatIsStillUnreadable) {
    Archive a;
    // Announces 4096 samples and holds 20. Such a recording is readable as far as it goes, so it
    // must be added without an error and still be findable as incomplete.
    tools::OwfImage cut;
    cut.maxData = 4096;
    cut.samples = test::ramp(20);
    a.put("cut.owf", cut.bytes());
    a.put("whole.owf", owfFile(300));
    a.put("whole.wav", wavFile(test::ramp(400)));
    a.put("small.owf", owfFile(50)); // a count below what the reader believes
    a.put("broken.owf", "WAVEFORM");
    std::vector<std::string> reports;
    EXPECT_EQ(countsOf(a.scan(&reports)),
              "4 added, 0 updated, 0 removed, 0 unchanged, 1 unreadable");
    {
        const Reader r(a.db());
        // One simple comparison finds recordings that were cut short. small.owf must not appear,
        // even though its announced count is one that the reader does not take at face value.
        EXPECT_EQ(r.column("SELECT name FROM recordings WHERE samples < samples_expected"),
                  std::vector<std::string>{"cut.owf"});
        EXPECT_EQ(r.one("SELECT samples || '/' || samples_expected || ' ' || quote(error) FROM "
                        "recordings WHERE name = 'cut.owf'"),
                  "20/4096 NULL");
        EXPECT_EQ(r.column("SELECT samples_expected FROM recordings WHERE name LIKE 'whole%' "
                           "ORDER BY name"),
                  (std::vector<std::string>{"300", "400"}));
    }
    // The broken file is named again, and counted, by every rescan.
    reports.clear();
    // An unreadable file is counted as unreadable on each run and never as unchanged. Otherwise a
    // second run would look as if the problem had gone away.
    EXPECT_EQ(countsOf(a.scan(&reports)),
              "0 added, 0 updated, 0 removed, 4 unchanged, 1 unreadable");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("broken.owf: "), std::string::npos) << reports[0];
}

// The line of a merge counts what the merge did, as a scan would count it;
// every failure names its shard.
TEST(CatalogMerge, TheCountsAreWhatTheMergeDidAndEveryFailureNamesItsShard) {
    // The two catalogues are arranged so that one merge meets four different cases: new.owf is
    // added, gone.owf is removed, same.owf is unchanged and broken.owf is unreadable.
    Archive a, b;
    const std::string gone = a.put("gone.owf", owfFile(200));
    a.put("same.owf", owfFile(200));
    setMtime(gone, 1'000'000'000'000'000'000);
    a.scan();
    b.put("broken.owf", "WAVEFORM");
    b.put("new.owf", owfFile(250));
    QString why;
    {
        auto db = Database::open(b.db(), why);
        ScanCounts counts;
        // gone.owf is no recording any more, seen later by B's run.
        const std::string text = a.put("gone.owf", "just text");
        setMtime(text, 1'000'000'000'000'000'001);
        // The roots mix a folder with two single files from the other archive. same.owf was not
        // touched, so both catalogues hold it with the same size and time.
        ASSERT_TRUE(scan(*db, {b.rootBytes(), text, a.file("same.owf")}, {}, counts, why));
    }
    const QString into = QString::fromStdString(a.db());
    const test::Outcome merged =
        test::cli({"catalog", "--db", into, "--merge", QString::fromStdString(b.db())});
    EXPECT_EQ(merged.out, "1 added, 0 updated, 1 removed, 1 unchanged, 1 unreadable\n");

    Scratch s;
    const QString text = s.write("notes.sqlite", "just text");
    const QString alien = s.path("alien.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(alien.toUtf8().constData(), &db), SQLITE_OK);
        // Has the names of the catalogue's tables and a plausible version number, but none of the
        // columns. Table names alone must not be enough for a merge to accept it.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE recordings (x); CREATE TABLE other_files (y); "
                               "PRAGMA user_version = 2",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // A file that is no database, a database with the wrong columns and a file that does not
    // exist. With several shards on one command line, the path at the start of the message is what
    // tells the user which of them failed.
    for (const QString& shard : {text, alien, s.path("missing.sqlite")}) {
        const test::Outcome failed = test::cli({"catalog", "--db", into, "--merge", shard});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(failed.err.startsWith(shard + ": ")) << failed.err.toStdString();
    }
}

// The value of a JSON field as a catalogue cell's text.
std::string cellText(const QJsonValue& value) {
    if (value.isNull())
        return "NULL";
    if (value.isString())
        return value.toString().toStdString();
    // 17 significant digits are enough to tell any two doubles apart, so no difference is rounded
    // away in the text.
    return QString::number(value.toDouble(), 'g', 17).toStdString();
}

// Runs `measure` on each file and looks up every field of its JSON in the column of the same name.
// A field added to the record therefore needs a column too, or the query fails. The six files
// cover both formats, a periodic signal, missing scales, several channels and a file cut short.
TEST(CatalogMeasure, EveryMeasuredColumnHoldsWhatMeasurePrints) {
    Archive a;
    tools::Shape square;
    square.kind = "trapezoid";
    square.frequency = 50;
    square.rise = 0.001;
    a.put("square.dat", test::signalRecording(square, "UNIT-7"));
    a.put("ramp.owf", owfFile(700));
    a.put("sound.wav", wavFile(tools::makeSignal(tools::Shape{}, 4000, 8000)));
    tools::OwfImage noPeriod;
    // With no sample period and no units per count, neither times nor physical values can be
    // worked out. This brings nulls into the comparison, on both sides.
    noPeriod.secondsPerSample = 0;
    noPeriod.unitsPerCount = 0;
    noPeriod.samples = test::ramp(300);
    noPeriod.maxData = 300;
    a.put("counts.owf", noPeriod.bytes());
    a.put("stereo24.wav", stereo24());
    a.put("float.wav", floatCutShort());
    a.scan();
    const Reader r(a.db());
    for (const char* name :
         {"square.dat", "ramp.owf", "sound.wav", "counts.owf", "stereo24.wav", "float.wav"}) {
        SCOPED_TRACE(name);
        // measure goes by the extension: a copy of square.dat named .owf.
        std::string file = a.file(name);
        if (QString(name).endsWith(".dat")) {
            // Copied after the scan, so the copy has no row of its own. It is measured, and its
            // values are compared with the row of the original.
            fs::copy_file(file, a.file("square-copy.owf"));
            file = a.file("square-copy.owf");
        }
        const test::Outcome measured =
            test::cli({"measure", "--format", "json", QString::fromStdString(file)});
        ASSERT_EQ(measured.exitCode, 0) << measured.err.toStdString();
        const QJsonObject record = QJsonDocument::fromJson(measured.out.toUtf8()).object();
        // An empty object would send the loop below round zero times and the test would pass
        // without comparing anything.
        ASSERT_FALSE(record.isEmpty());
        for (auto it = record.begin(); it != record.end(); ++it) {
            // The one field that is no measurement; for square.dat it would name the copy in any
            // case.
            if (it.key() == "file")
                continue;
            SCOPED_TRACE(it.key().toStdString());
            // SQLite shortens a real to about 15 digits when it turns it into text. The printf
            // format asks for 17, with the ! flag lifting the usual limit, so that the value read
            // back is the very double that was stored. Integers, texts and nulls are passed
            // through as they are.
            const std::string stored = r.one(
                "SELECT CASE WHEN typeof(\"" + it.key().toStdString() +
                "\") = 'real' THEN printf('%!.17g', \"" + it.key().toStdString() + "\") ELSE \"" +
                it.key().toStdString() + "\" END FROM recordings WHERE name = '" + name + "'");
            const std::string expected = cellText(it.value());
            if (it.value().isDouble()) {
                // Must stop here for a null, since stod would throw on the word NULL. Numbers are
                // then compared as doubles, so 7 and 7.0 count as equal.
                ASSERT_NE(stored, "NULL");
                EXPECT_EQ(std::stod(stored), it.value().toDouble());
            } else
                EXPECT_EQ(stored, expected);
        }
    }
    // The header's own fields.
    EXPECT_EQ(r.one("SELECT test_type || bits || ',' || offset FROM recordings WHERE name = "
                    "'ramp.owf'"),
              "A12,0");
    // One divided by the 8000 samples a second in the WAV header.
    EXPECT_EQ(r.one("SELECT sample_period_s FROM recordings WHERE name = 'sound.wav'"), "0.000125");
    EXPECT_EQ(r.one("SELECT sample_period_s IS NULL FROM recordings WHERE name = 'counts.owf'"),
              "1");
}

TEST(CatalogCommand, CountsOnOneLineAndWhatCannotBeReadOnStandardError) {
    Archive a;
    a.put("good.owf", owfFile(300));
    a.put("broken.owf", "WAVEFORM");
    const QString db = QString::fromStdString(a.db());
    // The good file is added and the run still ends with 1: an unreadable file does not stop the
    // scan, but a script must be able to notice it.
    const test::Outcome first = test::cli({"catalog", "--db", db, a.root()});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.out, "1 added, 0 updated, 0 removed, 0 unchanged, 1 unreadable\n");
    EXPECT_TRUE(first.err.contains("broken.owf")) << first.err.toStdString();
    // Named in a list, as find -print0 gives them.
    Scratch s;
    const QString list = s.write("list", QByteArray(a.file("good.owf").c_str()) + '\0');
    // The list leaves out broken.owf, which is why this run ends with 0 although that file is
    // still unreadable and has a row in the catalogue.
    const test::Outcome again = test::cli({"catalog", "--db", db, "--files-from", list, "--null"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, "0 added, 0 updated, 0 removed, 1 unchanged, 0 unreadable\n");
    // The user's catalogue when none is named.
    const test::Outcome own =
        test::cli({"catalog", a.root() + "/good.owf"}, {"XDG_DATA_HOME=" + s.path("data")});
    // The data folder did not exist before, so the command has to create the folders down to the
    // catalogue by itself.
    EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
    EXPECT_EQ(Reader(s.path("data/kelvane/catalog.sqlite").toStdString()).count(), 1);
}

TEST(CatalogCommand, ShardsMadeByGnuParallelMergeIntoTheCatalogueOfTheWhole) {
    Archive a;
    // Six files are dealt out to three hosts, two each. The lengths run from 200 to 205, so all
    // rows differ and one mistaken for another would show.
    for (int i = 0; i < 6; ++i)
        a.put(QStringLiteral("host%1/r%2.owf").arg(i % 3).arg(i), owfFile(200 + i));
    // Each "host" catalogues its share into a file of its own, as over ssh.
    const test::Outcome shards = test::shell(
        "parallel --will-cite -q \"$CLI\" catalog --db shard-{#}.sqlite {} ::: archive/host0 "
        "archive/host1 archive/host2 >/dev/null && \"$CLI\" catalog --db all.sqlite --merge "
        "shard-1.sqlite shard-2.sqlite shard-3.sqlite",
        QFileInfo(QString::fromStdString(a.db())).path());
    ASSERT_EQ(shards.exitCode, 0) << shards.err.toStdString();
    // The output of the three scans is discarded, so this is the line of the merge alone. Since
    // the merge follows &&, it runs only if the scans succeeded.
    EXPECT_EQ(shards.out, "6 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable\n");
    // The same rows as one catalogue of the whole.
    a.scan();
    const std::string dump = "SELECT quote(path) || quote(mtime_ns) || quote(rms) || "
                             "quote(envelope) FROM recordings ORDER BY path";
    const std::string merged =
        QFileInfo(QString::fromStdString(a.db())).path().toStdString() + "/all.sqlite";
    // The shards were made from relative folder names and the whole from an absolute one. Equal
    // paths in both mean that the catalogue stores full paths whichever way a root is given.
    EXPECT_EQ(Reader(merged).column(dump), Reader(a.db()).column(dump));
}

// The names a filter keeps, by name; or "error: ..." when it cannot be read.
std::vector<std::string> filtered(const Reader& r, const QString& text) {
    const Filter filter = parseFilter(text);
    // A filter that cannot be read has no usable condition, so its message is returned in place of
    // names. One table of cases can then list results and errors side by side.
    if (!filter.error.isEmpty())
        return {"error: " + filter.error.toStdString()};
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT name FROM recordings WHERE " + filter.where + " ORDER BY name";
    EXPECT_EQ(sqlite3_prepare_v2(r.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    // The condition holds placeholders and the values travel separately. SQLite counts parameters
    // from 1, hence i + 1. Numbers are bound as reals and the rest as text, which matters because
    // SQLite does not compare a number and a text as equals.
    for (std::size_t i = 0; i < filter.params.size(); ++i) {
        const Cell& c = filter.params[i];
        const int at = static_cast<int>(i + 1);
        if (c.type == Cell::Real)
            sqlite3_bind_double(stmt, at, c.real);
        else
            sqlite3_bind_text(stmt, at, c.bytes.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::vector<std::string> names;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return names;
}

// Four recordings differ in length, serial and folder, so that each condition picks a distinct
// group. The ramp makes rms_value grow with the length, which puts the two files of 1000 samples
// above 0.5 and the two of 100 below it.
TEST(CatalogFilter, WordsAndConditionsSelectRowsAndBadConditionsSayWhy) {
    Archive a;
    a.put("small.owf", owfFile(100, "UNIT-7")); // rms about 0.058 V
    a.put("big.owf", owfFile(1000, "UNIT-7"));  // rms about 0.577 V
    a.put("night/other.owf", owfFile(1000, "UNIT-8"));
    a.put("50%_off.owf", owfFile(100, "UNIT-9"));
    a.scan();
    const Reader r(a.db());
    using Names = std::vector<std::string>;
    // Expected names are in the order of SQLite's byte-wise sorting, digits before letters.
    // BETWEEN includes both ends: samples between 100 and 100 keeps a recording of exactly 100.
    // For a filter with an error the expected list is one entry with the full message, so changing
    // a message means changing it here as well.
    const struct {
        const char* text;
        Names expected;
    } cases[] = {
        {"", {"50%_off.owf", "big.owf", "other.owf", "small.owf"}},
        {"rms_value > 0.5", {"big.owf", "other.owf"}},
        {"rms_value>0.5 serial=UNIT-7", {"big.owf"}},
        {"serial = UNIT-7", {"big.owf", "small.owf"}},
        {"serial != UNIT-7", {"50%_off.owf", "other.owf"}},
        {"samples <= 100", {"50%_off.owf", "small.owf"}},
        {"night", {"other.owf"}},              // a folder's word
        {"unit-8", {"other.owf"}},             // a serial's, in any case
        {"BIG samples >= 1000", {"big.owf"}},  // words and conditions together
        {"%_", {"50%_off.owf"}},               // LIKE's own characters are plain
        {"'); DROP TABLE recordings; --", {}}, // typed text stays text
        {"' OR 1=1 --", {"error: 1: no such column"}},
        {"rms_value > lots", {"error: rms_value: lots is not a number"}},
        {"volume > 3", {"error: volume: no such column"}},
        {"rms_value >", {"error: rms_value >: no value to compare with"}},
        {"> 3", {"error: >: no column before it"}},
        {"envelope = 1", {"error: envelope: no such column"}},
        {"rms_value between 0.5 and 1", {"big.owf", "other.owf"}},
        {"samples BETWEEN 100 AND 100 serial=UNIT-7", {"small.owf"}},
        {"serial between UNIT-7 and UNIT-8 rms_value >0.5", {"big.owf", "other.owf"}},
        {"rms_value between 0.5",
         {"error: rms_value between: a condition is rms_value "
          "between A and B"}},
        {"rms_value between low and 1", {"error: rms_value: low is not a number"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(filtered(r, c.text), c.expected);
    }
    // The text that tries to drop the table was among the cases; all four rows must still be
    // there.
    EXPECT_EQ(r.count(), 4);
    EXPECT_EQ(r.count(), 4);
}

// Follows the rows of the channels table through a first scan, a merge, a rescan with one file
// changed and one deleted, and a second merge. The weak point is a file that loses a channel: its
// old second row must not be left behind.
TEST(CatalogChannels, EveryChannelIsMeasuredFoundBySqlAndReplacedWithItsRow) {
    Archive a;
    const std::string stereo = a.put("stereo24.wav", stereo24());
    const std::string cut = a.put("float.wav", floatCutShort());
    a.put("ramp.owf", owfFile(200));
    setMtime(stereo, 1'000'000'000'000'000'000);
    EXPECT_EQ(countsOf(a.scan()), "3 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable");
    {
        const Reader r(a.db());
        // One row a file: channel 1's measurement, samples per channel, the
        // samples the header announces, how they are stored.
        EXPECT_EQ(r.column("SELECT name || ' ' || channels || ' ' || sample_format || ' ' || bits "
                           "|| ' ' || samples || '/' || samples_expected || ' ' || min || ' ' || "
                           "max FROM recordings ORDER BY name"),
                  (std::vector<std::string>{"float.wav 1 float32 32 50/200 -0.25 0.5",
                                            "ramp.owf 1 pcm16 12 200/200 1 200",
                                            "stereo24.wav 2 pcm24 24 100/100 0 99000"}));
        // Channel 2 appears in this table alone, because the row in recordings carries the
        // measurement of channel 1.
        EXPECT_EQ(channelsOf(r, "stereo24.wav"),
                  (std::vector<std::string>{"1 100 0 99000", "2 100 -198000 0"}));
        EXPECT_EQ(channelsOf(r, "ramp.owf"), std::vector<std::string>{"1 200 1 200"});
        // Channel 1 of the table is the row's measurement, column for column.
        std::string same;
        // Built from the program's own list of measured columns, so a column added there is
        // covered without a change here. IS is used because a comparison of two nulls with = is
        // not true, and a column empty on both sides would then count as different.
        for (std::size_t i = MEASURED_FIRST; i < MEASURED_END; ++i)
            same += std::string(same.empty() ? "" : " AND ") + "c.\"" + COLUMNS[i].name +
                    "\" IS r.\"" + COLUMNS[i].name + '"';
        EXPECT_EQ(r.one("SELECT count(*) FROM recordings r JOIN channels c ON c.path = r.path AND "
                        "c.channel = 1 WHERE " +
                        same),
                  "3");
        // A query finds a file by any of its channels.
        EXPECT_EQ(r.column("SELECT DISTINCT r.name FROM recordings r JOIN channels c USING (path) "
                           "WHERE c.min < -100000"),
                  std::vector<std::string>{"stereo24.wav"});
        // The archive's filter knows the new columns.
        EXPECT_EQ(filtered(r, "channels > 1"), std::vector<std::string>{"stereo24.wav"});
        EXPECT_EQ(filtered(r, "sample_format = float32"), std::vector<std::string>{"float.wav"});
    }
    // A merge carries the channels.
    Scratch s;
    const std::string into = s.path("all.sqlite").toStdString();
    QString why;
    // Opens and closes the target on each call, so the Readers in between see a finished file. A
    // failed ASSERT ends the lambda only; the comparisons after it then fail too.
    auto merge = [&] {
        auto all = Database::open(into, why);
        ASSERT_TRUE(all) << why.toStdString();
        std::int64_t n = 0;
        ASSERT_TRUE(all->merge(a.db(), n, n, n, n, n, why)) << why.toStdString();
    };
    merge();
    const std::string dump = "SELECT quote(path) || channel || quote(rms) FROM channels ORDER BY "
                             "path, channel";
    EXPECT_EQ(Reader(into).column(dump), Reader(a.db()).column(dump));

    // A rescan replaces a changed file's channels and drops a gone file's; a
    // merge then brings the newer file's channels in place of the older's.
    a.put("stereo24.wav", wavFile({-5, 7, 3}));
    // The new file is mono with three samples. The later time makes the rescan read it again and
    // afterwards lets its row win over the older one in the merge.
    setMtime(stereo, 1'000'000'000'000'000'001);
    ASSERT_EQ(unlink(cut.c_str()), 0);
    EXPECT_EQ(countsOf(a.scan()), "0 added, 1 updated, 1 removed, 1 unchanged, 0 unreadable");
    {
        const Reader r(a.db());
        EXPECT_EQ(channelsOf(r, "stereo24.wav"), std::vector<std::string>{"1 3 -5 7"});
        // One row for the changed file and one for ramp.owf. A second channel left over from the
        // stereo version, or the row of the deleted float.wav, would raise the number to 3.
        EXPECT_EQ(r.one("SELECT count(*) FROM channels"), "2");
    }
    merge();
    const Reader all(into);
    // The merge has to replace the channels of a path as a group. Overwriting by channel number
    // alone would renew channel 1 and keep the old channel 2.
    EXPECT_EQ(channelsOf(all, "stereo24.wav"), std::vector<std::string>{"1 3 -5 7"});
    EXPECT_EQ(all.one("SELECT channels || sample_format FROM recordings WHERE name = "
                      "'stereo24.wav'"),
              "1pcm16");
}

// Makes `a`'s catalogue as version 4 left it: no table of checks.
void asVersionFour(const Archive& a) {
    // Dropping the table also drops its index. Callers wrap this in ASSERT_NO_FATAL_FAILURE,
    // because an ASSERT in here leaves just the helper and the test would go on with a catalogue
    // that is not of version 4.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(a.db().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "DROP TABLE checks; PRAGMA user_version = 4", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

// Stores a run of checks over files of `a`: (name, pass, failed texts).
void storeRun(const Archive& a, const std::vector<std::tuple<QString, bool, std::string>>& run) {
    QString why;
    auto db = Database::open(a.db(), why);
    ASSERT_TRUE(db) << why.toStdString();
    // All results of one call form one run. The paths are built as the scan builds them, since a
    // verdict is matched to its recording by path.
    std::vector<CheckRow> rows;
    for (const auto& [name, pass, failed] : run)
        rows.push_back({a.file(name), "unit.limits", pass, failed});
    ASSERT_TRUE(storeChecks(*db, rows, why)) << why.toStdString();
    // The next run is stamped later.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The steps of SQLite's plan for `sql`, a line each.
std::string planOf(sqlite3* db, const std::string& sql, const Filter& filter) {
    // Prepares and steps the explanation only; the query itself is never run. The filter's values
    // are bound as text, which suits the verdict filter it is used with.
    sqlite3_stmt* plan = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    for (std::size_t i = 0; i < filter.params.size(); ++i)
        sqlite3_bind_text(plan, static_cast<int>(i + 1), filter.params[i].bytes.c_str(), -1,
                          SQLITE_TRANSIENT);
    std::string details;
    while (plan && sqlite3_step(plan) == SQLITE_ROW)
        details += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("\n");
    sqlite3_finalize(plan);
    return details;
}

TEST(CatalogSchema, AVersionFourCatalogueGainsChecksInPlaceAndIsReadAsItIsWhereNotWritten) {
    Archive a;
    a.put("a.owf", owfFile(200));
    a.put("b.owf", owfFile(300));
    a.scan();
    // The fatal-failure wrapper stops the test here if the catalogue could not be set back.
    ASSERT_NO_FATAL_FAILURE(asVersionFour(a));
    QString why;
    {
        // Only read: its rows have no verdict, and nothing is made in it.
        auto db = Database::open(a.db(), why, true);
        ASSERT_TRUE(db) << why.toStdString();
        RowQuery query;
        query.filter = parseFilter("verdict != pass");
        // Without a table of checks the question still has an answer: no recording has a verdict,
        // so none has one other than pass. A result of 0 with no error is expected, not a
        // complaint about a missing table.
        EXPECT_EQ(countRows(*db, query, why), 0) << why.toStdString();
        query.filter = parseFilter("");
        query.columns = {columnIndex("name"), VERDICT_COLUMN};
        std::vector<std::vector<Cell>> rows;
        ASSERT_TRUE(fetchRows(*db, query, 0, 10, rows, why)) << why.toStdString();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][1].type, Cell::Null);
        // Starts with a value on purpose. The call must clear it, or "no verdict" could not be
        // told from a call that left its result untouched.
        std::optional<std::string> verdict = "none read";
        ASSERT_TRUE(latestVerdict(*db, a.file("a.owf"), verdict, why)) << why.toStdString();
        EXPECT_FALSE(verdict);
    }
    {
        const Reader r(a.db());
        // Filtering, fetching and asking for a verdict have all been done by now, and none of them
        // may have upgraded the file or added the table.
        EXPECT_EQ(r.one("PRAGMA user_version"), "4");
        EXPECT_EQ(r.one("SELECT count(*) FROM sqlite_master WHERE name = 'checks'"), "0");
    }
    // Opened to write: upgraded in place, its rows kept.
    ASSERT_TRUE(Database::open(a.db(), why)) << why.toStdString();
    const Reader r(a.db());
    EXPECT_EQ(r.one("PRAGMA user_version"), "5");
    EXPECT_EQ(r.count(), 2);
    // Two recordings of one channel each. The rows of the earlier tables have to survive the step
    // to version 5.
    EXPECT_EQ(r.one("SELECT count(*) FROM channels"), "2");
    EXPECT_EQ(r.column("SELECT name FROM pragma_table_info('checks') ORDER BY cid"),
              (std::vector<std::string>{"path", "path_bytes", "check_name", "verdict", "failed",
                                        "checked_at"}));
    EXPECT_EQ(r.one("SELECT count(*) FROM pragma_index_list('checks') WHERE name = "
                    "'checks_latest'"),
              "1");
}

// Three recordings stand for the three states: a failed, b failed and then passed, c was never
// checked. The same states are then read singly, by filter, through the query plan and as a sorted
// page.
TEST(CatalogChecks, TheLatestVerdictOfAPathIsReadSortedAndFilteredOnBoundValues) {
    Archive a;
    a.put("a.owf", owfFile(200, "UNIT-7"));
    a.put("b.owf", owfFile(200, "UNIT-7"));
    a.put("c.owf", owfFile(200, "UNIT-8"));
    a.scan();
    storeRun(a, {{"a.owf", false, "rms_value = 0.7, outside rms_value < 0.5"},
                 {"b.owf", false, "mask: 3 samples outside the band"}});
    storeRun(a, {{"b.owf", true, ""}}); // b passes now; c was never checked

    QString why;
    auto db = Database::open(a.db(), why);
    ASSERT_TRUE(db) << why.toStdString();
    for (const auto& [name, expected] : std::vector<std::pair<QString, std::optional<std::string>>>{
             {"a.owf", "fail"}, {"b.owf", "pass"}, {"c.owf", std::nullopt}}) {
        std::optional<std::string> verdict;
        // The call returns true for c as well. A missing verdict is an answer, given as an empty
        // optional, and not a failure.
        ASSERT_TRUE(latestVerdict(*db, a.file(name), verdict, why)) << why.toStdString();
        EXPECT_EQ(verdict, expected) << name.toStdString();
    }
    const Reader r(a.db());
    // Both runs over b are kept, so the history can be read, while the verdict is taken from the
    // later one. The empty text stored with a pass comes out as a null.
    EXPECT_EQ(r.column("SELECT verdict || ' ' || check_name || ' ' || quote(failed) FROM checks "
                       "WHERE path LIKE '%/b.owf' ORDER BY checked_at"),
              (std::vector<std::string>{"fail unit.limits 'mask: 3 samples outside the band'",
                                        "pass unit.limits NULL"}));

    using Names = std::vector<std::string>;
    // A recording without a verdict matches neither = nor !=, which is why c.owf is in none of the
    // lists. Values other than pass and fail are refused while the text is parsed, so quotes in
    // them end in an error message and never in the SQL.
    const struct {
        const char* text;
        Names expected;
    } cases[] = {
        {"verdict = fail", {"a.owf"}},
        {"verdict=FAIL", {"a.owf"}},
        {"verdict != pass", {"a.owf"}}, // c has no verdict
        {"verdict = pass", {"b.owf"}},
        {"verdict != fail serial = UNIT-7", {"b.owf"}},
        {"verdict > pass", {"error: verdict: compare with = or !="}},
        {"verdict = failed", {"error: verdict: failed is not pass or fail"}},
        {"verdict = fail'OR'1'='1", {"error: verdict: fail'OR'1' is not pass or fail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(filtered(r, c.text), c.expected);
    }
    // The value is a parameter, never part of the SQL.
    const Filter fail = parseFilter("verdict = fail");
    // The word itself must be absent from the condition and present as the one bound value. The
    // filter is used again below to ask for the query plan.
    EXPECT_EQ(fail.where.find("fail"), std::string::npos) << fail.where;
    ASSERT_EQ(fail.params.size(), 1u);
    EXPECT_EQ(fail.params[0].bytes, "fail");

    // Each path's latest verdict read once from the index alone, the rows then
    // found by their key: never a pass over every row asking for its verdict.
    const std::string plan =
        planOf(r.get(), "SELECT count(*) FROM recordings WHERE " + fail.where, fail);
    EXPECT_NE(plan.find("SCAN checks USING COVERING INDEX checks_latest"), std::string::npos)
        << plan;
    // For each path that qualifies, its recording is looked up through the unique key. The plan is
    // checked because the other way round would give the same rows, but would look up a verdict
    // for every recording in the catalogue.
    EXPECT_NE(plan.find("SEARCH recordings USING INDEX recordings_key"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN recordings"), std::string::npos) << plan;

    // The verdict and its failures as columns of a page, sorted by verdict.
    RowQuery query;
    query.columns = {columnIndex("name"), VERDICT_COLUMN, FAILED_COLUMN};
    query.sortColumn = VERDICT_COLUMN;
    // Descending order puts pass before fail, and c comes last because SQLite ranks null below any
    // text.
    query.descending = true;
    std::vector<std::vector<Cell>> rows;
    ASSERT_TRUE(fetchRows(*db, query, 0, 10, rows, why)) << why.toStdString();
    std::vector<std::string> shown;
    for (const auto& row : rows)
        shown.push_back(row[0].bytes + ' ' + row[1].bytes + ' ' + row[2].bytes);
    // Missing cells have no bytes, so b's line ends with a space after pass, and c's line has two
    // spaces after the name.
    EXPECT_EQ(shown, (Names{"b.owf pass ", "a.owf fail rms_value = 0.7, outside rms_value < 0.5",
                            "c.owf  "}));
}

TEST(CatalogMerge, ChecksAreCarriedOnceAndAShardWithoutThemMerges) {
    Archive a;
    a.put("a.owf", owfFile(200));
    a.scan();
    storeRun(a, {{"a.owf", false, "rms_value = 0.7, outside rms_value < 0.5"}});
    Archive old; // of schema 4: no checks
    old.put("o.owf", owfFile(200));
    old.scan();
    ASSERT_NO_FATAL_FAILURE(asVersionFour(old));
    Scratch s;
    const std::string into = s.path("all.sqlite").toStdString();
    QString why;
    // Stays open across all three merges, so a merge must also leave the connection fit for the
    // next one, whether or not the shard had a table of checks.
    auto all = Database::open(into, why);
    ASSERT_TRUE(all) << why.toStdString();
    std::int64_t n = 0;
    // The second pass over the same shard brings nothing new. Recordings are recognised by path,
    // and its check must be recognised as well, or every repeated merge would lengthen the
    // history.
    for (const std::string& shard : {a.db(), old.db(), a.db()}) // a twice
        ASSERT_TRUE(all->merge(shard, n, n, n, n, n, why)) << why.toStdString();
    const Reader r(into);
    EXPECT_EQ(r.count(), 2);
    EXPECT_EQ(r.column("SELECT verdict || ' ' || failed FROM checks"),
              std::vector<std::string>{"fail rms_value = 0.7, outside rms_value < 0.5"});
    EXPECT_EQ(filtered(r, "verdict = fail"), std::vector<std::string>{"a.owf"});
    // The shard without checks was read as it was: the table it lacks is treated as empty and not
    // created in it.
    EXPECT_EQ(Reader(old.db()).one("PRAGMA user_version"), "4");
}

} // namespace
} // namespace kelvane::catalog
