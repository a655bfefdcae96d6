// File services: existence, checked reads and all-or-nothing writes, each
// failure carrying the system's reason. Names are handed to the system as the
// bytes they stand for (see file_names.h). Reading is in input_file.cpp, the
// all-or-nothing writes in whole_file_writer.cpp, the grouped ones in
// batch_writer.cpp.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace kelvane::platform {

// True when `name` names an existing file (links followed); a directory does not count.
bool fileExists(const QString& name);

// The open descriptor that `name` stands for (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link of the caller's to one of them); -1 when none.
int descriptorNamed(const QString& name);

// The name a write to `name` goes to: where `name` is a link, the name it
// finally gives (each link read beside the folder that holds it); else `name`.
QString linkedName(const QString& name);

// True when `name` names an existing regular file that a write would replace:
// not a descriptor's name, a device, a FIFO or a socket.
bool regularFileExists(const QString& name);

// The system's text for an error number.
QString systemError(int error);

// Opens `name` for reading if it is a regular file (links followed), without
// waiting: a FIFO or a device is refused with "not a regular file". The
// descriptor, or -1 with the reason in `error`.
int openRegularFile(const QString& name, QString& error);

// An input file opened for reading. Only a regular file (links followed) is
// opened, and the open never waits: a FIFO or a device is refused with "not a
// regular file". Reads return what the file holds, up to the number of bytes
// asked for; a failed open or read leaves the reason in error().
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
    bool open(const QString& name);
    // Up to `count` bytes; fewer only at the end of the file. nullopt on a read error.
    std::optional<QByteArray> read(qint64 count);
    QString error() const { return error_; }

private:
    int fd_ = -1;
    QString error_;
};

// Why a write failed: the error number and the system's text for it. `code` is
// EEXIST when the target existed and was to be kept.
struct WriteError {
    int code = 0;
    QString reason;
};

enum class Existing { Replace, Keep };

// Writes `bytes` as the whole content of `name`, all or nothing.
//
// A regular file is replaced only once the new content is complete on disk:
// it is written and synced in an unnamed file beside the target (O_TMPFILE;
// where the file system lacks it, a hidden staging file of this writer's own
// name), then put in place in one step. Every moment the target is the old
// file or the whole new one; two writers of one target both succeed and the
// later wins. What a killed writer can leave (a staging file ".kelvane-*.part")
// is removed by the next write into that folder.
//
// A symbolic link is followed to the name it finally points at, and that file is
// replaced; the link stays. As the system does, a link in a sticky,
// world-writable folder (as /tmp) that belongs neither to the caller nor to the
// folder's owner is not followed (Permission denied), whatever the machine's
// setting. A name that stands for an open descriptor (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) is written through that descriptor as it was opened: an
// appending one appends, and nothing is replaced. A target the user may not write is refused
// (Permission denied) and left as it is, as the shell's `>` would. A
// replacement keeps the old file's mode (set before the first byte is written)
// and, where the system allows (as root), its owner and group. It cannot keep
// hard links (the other names keep the old content), extended attributes or
// ACLs. A target that is not a regular file (a device, a FIFO, a socket) is
// written in place; an open that would wait (a FIFO with no reader) fails at
// once. Every new name is made durable: the folder is synced after it appears.
//
// With Existing::Keep an existing regular file is never replaced, not even one
// made between a look and the write: the failure's code is then EEXIST.
std::optional<WriteError> writeWholeFile(const QString& name, const QByteArray& bytes,
                                         Existing existing = Existing::Replace);

// One output written piece by piece, with the rules of writeWholeFile: a
// regular file appears whole at commit(), or stays as it was when the writer is
// dropped without one; anything else (standard output, a pipe, a device) takes
// the pieces as they come.
class OutputFile {
public:
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::optional<WriteError> open(const QString& name, Existing existing = Existing::Replace);
    std::optional<WriteError> write(std::string_view bytes);
    std::optional<WriteError> commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Many whole-file writes, made durable in groups: each file is written to its
// staging file at once, and a committer thread syncs what has gathered with one
// file-system sync, puts each in place, then syncs each folder once. A target
// is never replaced by content that is not yet on disk, and a kill leaves each
// target old or whole. Leftovers of killed writers are removed once per folder.
class BatchWriter {
public:
    using Result = std::shared_future<std::optional<WriteError>>;

    explicit BatchWriter(Existing existing);
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;
    ~BatchWriter(); // waits for every write under way

    // Safe to call from several threads. The result is ready once the file is
    // in place or has failed.
    Result write(const QString& name, const QByteArray& bytes);

    struct Staged;
    class Sweeper;

private:
    void commitLoop(const std::stop_token& stop);

    Existing existing_;
    std::unique_ptr<Sweeper> sweeper_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable space_;
    std::deque<std::unique_ptr<Staged>> queue_;
    std::jthread committer_; // not started when no thread could be made: each write commits alone
};

namespace testing {

// Runs `hook` between the checks of a target that is written where it is (a
// device, a FIFO, a socket) and its opening, so that a test can change the
// folder there; an empty hook removes it.
void setBeforeOpenInPlace(std::function<void()> hook);

} // namespace testing

} // namespace kelvane::platform
