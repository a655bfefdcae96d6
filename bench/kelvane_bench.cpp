// kelvane-bench: how fast Kelvane lists and converts, each figure beside the
// reference it is judged against, measured in the same run.
//
//   kelvane-bench [--quick]
//
// Times are medians over repeated runs; the machine's noise shows in min..max.
#include "analysis/derived.h"
#include "analysis/events.h"
#include "analysis/measurement.h"
#include "analysis/spectrum.h"
#include "conversion/wav_conversion.h"
#include "export/recording_export.h"
#include "platform/files.h"
#include "reading/readers.h"
#include "reading/text_view.h"
#include "tools/owf_image.h"
#include "tools/signal_shapes.h"
#include "waveform/overlay.h"
#include "waveform/painter.h"
#include "waveform/spectrum_painter.h"
#include "window/archive/archive_model.h"
#include "window/archive/archive_window.h"
#include "window/archive/filter_line.h"
#include "window/unit1.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelvane;
using Clock = std::chrono::steady_clock;

// Spread of one series of measurements. The three values are actual elements of the series, not
// interpolated ones, and a default-constructed Stats is all zeros, which timeProcess returns for a
// command that failed.
struct Stats {
    double min = 0, median = 0, max = 0;
};

// Takes its vector by value because it sorts it, so callers keep theirs in measuring order, which
// the paired figures need. The series must not be empty: front() and the middle element are read
// without a check. The median is element size / 2 after sorting: element 5 of 11 runs, but the
// upper of the two middle ones when the count is even, so the larger of two.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Milliseconds as a fraction since `t0`. The clock is steady, so a change of the system's time
// during a run can't bend a figure.
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs `body` once more than `runs` says: the first call fills caches and makes first-use
// allocations and isn't timed. The body must leave things so that it can run again. `runs` must be
// at least 1, since stats needs a value, which is why a caller that divides its count clamps the
// result.
Stats timeRuns(int runs, const std::function<void()>& body) {
    body(); // warm-up
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        body();
        ms.push_back(msSince(t0));
    }
    return stats(ms);
}

// Prints one line of the report, with the name padded to 46 characters. A longer name isn't cut;
// it pushes its figures to the right, so callers that build names cut them themselves.
void row(const char* what, const Stats& s, const char* unit = "ms") {
    std::printf("  %-46s median %9.2f %s   (min %.2f, max %.2f)\n", what, s.median, unit, s.min,
                s.max);
}

// Makes a recording of noise between -2000 and 2000 counts. The generator starts from the same
// seed on each call, so two runs of the benchmark time the same data, and a shorter recording has
// the same samples as the start of a longer one. The default period is a power of two and so exact
// in a float: it gives exactly 2048 samples a second.
QByteArray recording(int samples, float period = 1.0f / 2048) {
    tools::OwfImage owf;
    owf.maxData = samples;
    owf.secondsPerSample = period;
    owf.samples.resize(static_cast<std::size_t>(samples));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-2000, 2000);
    for (auto& s : owf.samples)
        s = static_cast<std::int16_t>(value(random));
    return owf.bytes();
}

// Puts `bytes` into the temporary folder and gives back the full path. `name` may carry a
// subfolder, such as batch/r0001.owf; the benchmarks make those folders with mkpath before they
// call this.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    platform::writeWholeFile(path, bytes);
    return path;
}

// ---- child processes ----
//
// Children are started by a small helper process forked before the benchmark
// grows: a child's peak resident set counts what its parent had when it forked,
// so children forked from the benchmark itself would all look as large as it.

struct Child {
    // A Child goes from the helper to the benchmark as raw bytes through a pipe. Both ends are the
    // same program, so the layouts agree, but the struct has to stay plain numbers: a string or
    // pointer in it would mean nothing in the other process. The exit code stays -1 for a child
    // ended by a signal.
    int exitCode = -1;
    double ms = 0;
    double userMs = 0; // user CPU
    double sysMs = 0;  // system CPU
    // Peak resident set as wait4 reports it, which on Linux is in KB.
    long maxRssKb = 0;
    long anonPeakKb = -1; // the largest RssAnon seen, when sampled
};

// The anonymous resident set (RssAnon) of process `pid` in KB from its
// /proc status, read through `fd`; -1 when it cannot be read.
long rssAnonKb(int fd) {
    // pread at offset 0 lets one open descriptor be read again and again, each time with fresh
    // figures from the kernel. One byte of the buffer is kept back for the zero that strstr needs.
    char text[4096];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* at = std::strstr(text, "RssAnon:");
    // The 8 skips the characters of "RssAnon:". strtol then passes over the blanks and stops at
    // the unit, so "RssAnon:   5120 kB" gives 5120. A process that has ended but isn't yet waited
    // for has no such line, which gives -1 and leaves the peak so far as it is.
    return at ? std::strtol(at + 8, nullptr, 10) : -1;
}

// The benchmark's ends of the two pipes to the helper: requests go down one, a Child comes back up
// the other. startSpawner sets them once. Requests carry no number to match answers by, so a
// request has to be answered before the next is sent, as runProcess does.
int toSpawner = -1;
int fromSpawner = -1;

// The helper's whole life: read a request, run it, answer, repeat. A request is a 4-byte size
// followed by that many bytes: one mode byte, then the arguments, each ended by a zero byte. The
// loop is left only through _exit, which skips the exit handlers and stream buffers copied from
// the benchmark.
void spawnerLoop(int in, int out) {
    for (;;) {
        std::uint32_t size = 0;
        // When the benchmark ends, its end of the pipe closes and this read gives 0 bytes, so the
        // helper ends with it and needs no message to stop.
        if (read(in, &size, sizeof size) != sizeof size)
            _exit(0);
        std::string packed(size, '\0');
        // A pipe hands over what it holds at the moment, and a command naming thousands of files
        // is larger than a pipe's buffer, so the request is gathered from several reads.
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = read(in, packed.data() + got, size - got);
            if (n <= 0)
                _exit(0);
            got += static_cast<std::size_t>(n);
        }
        // The first byte: 's' to sample the child's RssAnon while it runs.
        const bool sample = !packed.empty() && packed[0] == 's';
        std::vector<char*> argv;
        // `packed` "-ab\0c\0" has 6 bytes: the first argument starts at 1, its zero is at 3, the
        // next starts at 4, its zero is at 5, and 6 ends the loop. The closing zero is essential:
        // without it find gives npos, and npos + 1 wraps round to 0. The pointers lead into
        // `packed`, which therefore must stay unchanged until the exec.
        for (std::size_t at = 1; at < packed.size(); at = packed.find('\0', at) + 1)
            argv.push_back(packed.data() + at); // every argument ends with a zero byte
        // execv finds the end of the arguments by this null pointer, not by a count.
        argv.push_back(nullptr);
        // With sampling, a pipe closed by the child's exec: what the child
        // holds before it (a copy of this helper) is not its own.
        int execed[2] = {-1, -1};
        // O_CLOEXEC makes a successful exec close the child's write end. If the exec fails, the
        // _exit after it closes that end too, so the wait below comes to an end either way.
        if (sample && pipe2(execed, O_CLOEXEC) != 0)
            _exit(1);
        // The time starts before the fork, so a command's figure includes creating the process and
        // loading its libraries, as a user would wait for them.
        const auto t0 = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // Both output streams of the command go to /dev/null. Its text would otherwise land in
            // the middle of this report, and the figures of commands that write their result to
            // standard output would include the speed of the terminal or disk behind it.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            // Reached only when execv fails. 127 is what shells give for a command that could not
            // be started, and it reaches the caller as an ordinary exit code.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        long anonPeak = -1;
        if (sample) {
            // The helper's own copy of the write end has to go first. The read below ends when the
            // last writer has closed, and with this copy open that would never happen.
            close(execed[1]);
            char none;
            // Nothing is ever written to this pipe; the read returns 0 once the child has become
            // the command. Only an interruption by a signal makes it try again.
            while (read(execed[0], &none, 1) < 0 && errno == EINTR) {
            }
            close(execed[0]);
            // Every millisecond or so until it ends: the peak between two looks
            // can be missed, but not a lasting one.
            const std::string proc = "/proc/" + std::to_string(pid) + "/status";
            const int fd = open(proc.c_str(), O_RDONLY);
            // With WNOHANG, wait4 gives 0 while the child runs. The call that finds it ended also
            // collects it and fills `status` and `usage`, so no second wait follows. The sleep
            // between looks can add about a millisecond to the wall time of a sampled child, so
            // the callers that sample use the memory figures and not the time.
            while (wait4(pid, &status, WNOHANG, &usage) == 0) {
                if (fd >= 0)
                    anonPeak = std::max(anonPeak, rssAnonKb(fd));
                usleep(1000);
            }
            if (fd >= 0)
                close(fd);
        } else {
            // wait4 rather than getrusage with RUSAGE_CHILDREN: it reports this child alone, while
            // the other adds up the CPU time of all children so far and keeps the largest peak
            // among them.
            wait4(pid, &status, 0, &usage);
        }
        Child child;
        child.anonPeakKb = anonPeak;
        child.ms = msSince(t0);
        // WEXITSTATUS means something only for a child that ended by itself; one ended by a signal
        // is reported as -1, so a comparison with 0 catches both kinds of failure.
        child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        child.maxRssKb = usage.ru_maxrss;
        // The kernel gives seconds and microseconds apart: 1 s and 250000 us become 1000 + 250 =
        // 1250 ms.
        child.userMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
        child.sysMs = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
        // The struct is far smaller than what a pipe takes in one piece, so it arrives whole and
        // the reader needs no loop like the one for requests.
        if (write(out, &child, sizeof child) != sizeof child)
            _exit(1);
    }
}

// Makes the two pipes and forks the helper. It has to run before Qt or any benchmark data is in
// memory, because the helper keeps the size it has here, and before there are threads, since a
// fork copies just the calling one.
void startSpawner() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0)
        std::abort();
    if (fork() == 0) {
        // The helper drops the ends it doesn't use. Keeping its copy of the request pipe's write
        // end would mean that it never sees the end of input, and so would outlive the benchmark.
        close(down[1]);
        close(up[0]);
        // This call doesn't return, so the helper never goes on into the rest of main.
        spawnerLoop(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    toSpawner = down[1];
    fromSpawner = up[0];
}

// Runs one command to its end through the helper and returns its figures; the caller is blocked
// meanwhile. args[0] has to be a path, as execv doesn't search PATH. A broken pipe to the helper
// aborts the benchmark, but a command that fails is only reported in exitCode, and it is for the
// caller to look at it.
Child runProcess(const std::vector<std::string>& args, bool sampleAnon = false) {
    // The mode byte comes first even when there is nothing to sample, because the helper starts
    // looking for arguments at index 1.
    std::string packed(1, sampleAnon ? 's' : '-');
    for (const auto& a : args)
        packed.append(a) += '\0';
    const auto size = static_cast<std::uint32_t>(packed.size());
    Child child;
    // The order is the protocol: size, request, answer. A request larger than the pipe's buffer
    // makes the second write wait while the helper reads, and the final read waits until the
    // command has ended.
    if (write(toSpawner, &size, sizeof size) != sizeof size ||
        write(toSpawner, packed.data(), size) != static_cast<ssize_t>(size) ||
        read(fromSpawner, &child, sizeof child) != sizeof child)
        std::abort();
    return child;
}

// ---- the window ----

void readInWindow(TForm1& form, const QString& path) {
    // Drives the form through its own input field and button handler, as a user would. The figures
    // rest on btReadClick returning when the listing is over: timeRuns takes that moment as the
    // end, and so does the stop latency.
    form.ebInput->setText(path);
    form.btReadClick();
}

// The naive listing: the event queue served after every sample, one append per line.
void naiveListing(QPlainTextEdit* memo, const std::int16_t* samples, int count) {
    memo->clear();
    std::string line;
    int inLine = 0;
    for (int i = 0; i < count; ++i) {
        line += std::to_string(samples[i]) + ' ';
        // The count is raised before the test, so a line is closed after its 21st value. 60000
        // samples make 2857 lines of 21 and a last one of 3, which the code after the loop
        // appends.
        if (++inLine > 20) {
            memo->appendPlainText(QString::fromStdString(line));
            line.clear();
            inLine = 0;
        }
        QCoreApplication::processEvents();
    }
    if (!line.empty())
        memo->appendPlainText(QString::fromStdString(line));
    memo->appendPlainText(QStringLiteral("Data points read: ") + QString::number(count));
}

// The floor: all lines formatted and put into the listing in one append, no events.
void floorListing(QPlainTextEdit* memo, const QString& path) {
    auto state = std::make_unique<ReadState>();
    TextView view(true);
    readFile(path, *state, view);
    // Takes off the last character, the line break after the final line, which appendPlainText
    // would turn into an extra empty line. The text must not be empty here.
    view.lines.pop_back();
    memo->clear();
    memo->appendPlainText(QString::fromStdString(view.lines));
}

void benchWindow(const QTemporaryDir& dir, int runs) {
    std::printf("Window listing of a 60000-sample OWF file (offscreen):\n");
    const QByteArray bytes = recording(60000);
    const QString path = writeFile(dir, "window.owf", bytes);
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    const Stats ours = timeRuns(runs, [&] { readInWindow(form, path); });
    const Stats floor = timeRuns(runs, [&] { floorListing(form.Memo1, path); });
    std::vector<std::int16_t> samples(60000);
    // The samples the window has just read are copied out, so the naive runs list the same values
    // as the others and work on an array of their own while they serve events.
    std::copy_n(DATABUFFER, 60000, samples.begin());
    // The naive listing is far slower, so it gets a quarter of the runs: 2 of 11. With --quick, 3
    // / 4 is 0, and the clamp to 1 keeps stats from an empty series.
    const Stats naive =
        timeRuns(std::max(1, runs / 4), [&] { naiveListing(form.Memo1, samples.data(), 60000); });
    row("Kelvane (time-sliced, one append per slice)", ours);
    row("floor (format all, one append, no events)", floor);
    row("naive (events every sample, append per line)", naive);
    std::printf(
        "  ratio naive / Kelvane %.0fx (target >= 100x); Kelvane / floor %.2fx (target <= 2x)\n\n",
        naive.median / ours.median, ours.median / floor.median);

    // Stop latency: a click posted from another thread at a random moment of the
    // listing, to the end of the Read command.
    std::printf("Stop latency, click posted during a listing to the loop's end:\n");
    std::mt19937 random(11);
    // Delays run up to 80 % of a usual listing, so that most clicks fall inside one. The upper
    // bound is kept at 1 ms or more because a distribution's upper end must not lie below its
    // lower one, and a very fast listing would bring that about.
    std::uniform_real_distribution<double> delayMs(0.5, std::max(1.0, ours.median * 0.8));
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < runs * 3; ++i) {
        // Written by the clicking thread and read by this one, hence atomic. It is set just before
        // the event is posted, so the latency includes the time the click spends in the queue.
        std::atomic<Clock::time_point> posted{};
        const double delay = delayMs(random);
        const QPointF at(10, 10);
        // Allocated with new and not deleted here: postEvent takes the event over, and Qt deletes
        // it after delivery. It is made anew for each round for the same reason.
        auto* click = new QMouseEvent(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton,
                                      Qt::NoButton, Qt::NoModifier);
        std::jthread clicker([&] {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
            posted = Clock::now();
            // postEvent may be called from a thread other than the receiver's, which sendEvent may
            // not. The viewport is the target because that is the widget of a QPlainTextEdit that
            // gets the mouse events.
            QCoreApplication::postEvent(form.Memo1->viewport(), click);
        });
        readInWindow(form, path);
        const auto ended = Clock::now();
        // First the thread is waited for, so the click has surely been posted, then the queue is
        // emptied. A click that came too late is used up here; left in the queue, it would stop
        // the listing of the next round at its start.
        clicker.join();
        QCoreApplication::processEvents();
        if (posted.load() >= ended) {
            ++missed; // the listing had ended before the click
            continue;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(ended - posted.load()).count());
    }
    // stats can't take an empty series, which is what remains if each click missed its listing.
    if (!latencies.empty())
        row("latency (target median <= 20 ms)", stats(latencies));
    std::printf("  %zu stops measured, %d clicks came after the listing had ended\n\n",
                latencies.size(), missed);
}

// Times the steps behind the window by themselves: reading to text, converting, scaling without a
// write, and exporting. One ReadState serves all of them, so the figures don't include allocating
// it, and the bodies run five times as often as elsewhere because they take just a few
// milliseconds.
void benchCore(const QTemporaryDir& dir, int runs) {
    std::printf("Core, no window:\n");
    const QString path = writeFile(dir, "core.owf", recording(60000));
    auto state = std::make_unique<ReadState>();
    const Stats list = timeRuns(runs * 5, [&] {
        TextView view(true);
        readFile(path, *state, view);
    });
    row("list a 60000-sample OWF file to text (<= 3 ms)", list);
    const QString out = dir.filePath("core.wav");
    const Stats convert = timeRuns(runs * 5, [&] {
        TextView view(false);
        readFile(path, *state, view);
        // The rate is worked out again in each run, since a conversion does so for each file. It
        // is used without a test because the recording was made with a period of 1/2048 s.
        const auto rate = conversion::sampleRate(state->OWF_HDR.SEC_PER_SAMPLE);
        conversion::writeWav(out, *rate, state->DATABUFFER.data(), 32);
    });
    row("convert one recording, synced to disk (<= 2 ms)", convert);
    const Stats build = timeRuns(runs * 5, [&] {
        TextView view(false);
        readFile(path, *state, view);
        const auto image = conversion::buildWav(2048, state->DATABUFFER.data(), 32);
        // 120044 bytes are a 44-byte WAV header and 60000 samples of 2 bytes. The test catches a
        // wrong image and also makes the result used, so that the work can't be optimised away.
        if (image.bytes.size() != 120044)
            std::abort();
    });
    row("  of which read and scale, no write", build);
    const Stats csv = timeRuns(runs * 5, [&] {
        TextView view(false);
        const Recording recording = readRecording(path, *state, view);
        if (exporting::csv(recording).isEmpty())
            std::abort();
    });
    row("export it to CSV (<= 3 ms; beside the listing)", csv);
    // 1/2400 has no exact binary form, unlike 1/2048, so the times of the samples come out as long
    // decimals. This row shows what writing those costs beside the plain case above.
    const QString odd = writeFile(dir, "core2400.owf", recording(60000, 1.0f / 2400));
    const Stats csvOdd = timeRuns(runs * 5, [&] {
        TextView view(false);
        if (exporting::csv(readRecording(odd, *state, view)).isEmpty())
            std::abort();
    });
    row("  the same at 2400/s (times by std::to_chars)", csvOdd);
    std::printf("\n");
}

void benchWaveform(const QTemporaryDir& dir, int runs) {
    std::printf("Waveform of a 60000-sample recording, 1920 pixels wide:\n");
    const QString path = writeFile(dir, "wave.owf", recording(60000));
    auto state = std::make_unique<ReadState>();
    TextView view(false);
    const waveform::Trace trace = waveform::Trace::of(readRecording(path, *state, view));
    const QSize size(1920 + 80, 600);
    const waveform::ViewRange all = waveform::fullView(trace);
    // The plot's rectangle is derived from the same size, trace and view that paint gets, so the
    // envelope is timed for the width the window would draw, and the naive line covers the same
    // pixels.
    const QRect plot = waveform::plotArea(QRect(QPoint(0, 0), size), trace, all);
    const Stats summary = timeRuns(runs * 5, [&] {
        const waveform::Summary s(trace.samples);
        if (s.size() != trace.samples.size())
            std::abort();
    });
    const Stats envelope = timeRuns(runs * 5, [&] {
        if (waveform::envelope(trace, all, plot.width()).empty())
            std::abort();
    });
    QImage image(size, QImage::Format_RGB32);
    // The painter is made and destroyed inside the timed body: it must have let go of the image
    // before the next run opens another one on it, and ending it completes the drawing.
    const Stats paint = timeRuns(runs * 5, [&] {
        QPainter painter(&image);
        waveform::paint(painter, image.rect(), trace, all);
    });
    const Stats naive = timeRuns(runs, [&] {
        QPainter painter(&image);
        image.fill(Qt::white);
        const waveform::Mapping map(plot, all);
        QPolygonF points;
        points.reserve(static_cast<qsizetype>(trace.samples.size()));
        // The reference maps each of the 60000 samples to a point, 0.5 placing it in the middle of
        // its sample's interval, and has Qt draw them all, though about 30 of them share a pixel
        // column. The envelope exists to avoid this.
        for (std::size_t i = 0; i < trace.samples.size(); ++i)
            points << QPointF(map.x(static_cast<double>(i) + 0.5), map.y(trace.samples[i]));
        painter.setPen(QColor(waveform::TRACE_RGB));
        painter.drawPolyline(points);
    });
    std::printf("  %-46s (plot %d px)\n", "", plot.width());
    row("summary, once per read", summary);
    row("envelope of every column (<= 2 ms)", envelope);
    row("full paint into an image (<= 8 ms)", paint);
    row("naive polyline through every sample", naive);
    std::printf("  ratio naive / full paint %.1fx\n\n", naive.median / paint.median);
}

// The floor of batch conversion: read, scale and write each file in this
// process, one after another, with no sync (or with one per file).
double minimalBatch(const std::vector<std::string>& inputs, const QString& folder, bool sync) {
    const auto t0 = Clock::now();
    // The buffers are sized once for the longest recording, 59 bytes before the samples and 60000
    // samples of 2 bytes, and reused for each file, so the loop measures reading, scaling and
    // writing with little else.
    std::vector<char> in(59 + 2 * 60000);
    std::vector<std::int16_t> samples(60000);
    for (std::size_t f = 0; f < inputs.size(); ++f) {
        const int fd = open(inputs[f].c_str(), O_RDONLY);
        const ssize_t got = read(fd, in.data(), in.size());
        close(fd);
        // A file shorter than the one before would otherwise end with that one's samples, as the
        // buffer is shared.
        std::fill(samples.begin(), samples.end(), 0);
        // Takes a sample only when both its bytes were read. A file of 2059 bytes gives 1000: for
        // i = 999 the last byte is at 2058, for i = 1000 it would be at 2060. The index is signed
        // so that the comparison holds for a `got` of -1 too, in which case nothing is copied.
        for (ssize_t i = 0; 59 + 2 * i + 1 < got && i < 60000; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                static_cast<std::uint8_t>(in[static_cast<std::size_t>(59 + 2 * i)]) |
                (static_cast<std::uint8_t>(in[static_cast<std::size_t>(60 + 2 * i)]) << 8));
        const auto image = conversion::buildWav(2048, samples.data(), 32);
        const std::string out = (folder + QStringLiteral("/%1.wav").arg(f)).toStdString();
        // Written under another name and then renamed, so the final name doesn't stand for a
        // half-written file, and later rounds replace the output of earlier ones in one step. With
        // `sync`, the data is forced out before the rename.
        const std::string staging = out + ".part";
        const int o = open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(o, image.bytes.constData(), static_cast<size_t>(image.bytes.size())) !=
            image.bytes.size())
            std::abort();
        if (sync)
            fdatasync(o);
        close(o);
        rename(staging.c_str(), out.c_str());
    }
    return msSince(t0);
}

void benchBatch(const QTemporaryDir& dir, int files) {
    std::printf("Batch: kelvane-cli convert of %d recordings:\n", files);
    std::vector<std::string> inputs;
    QDir().mkpath(dir.filePath("batch"));
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("batch/r%1.owf").arg(i, 4, 10, QLatin1Char('0'));
        // % and * have equal rank and group from the left, so the length is 1000 + (59 * i) %
        // 59000: 1000, 1059, 1118 and so on up to 59941 for i = 999. Each file also has a sample
        // rate of its own, from 1000 a second upwards, so the batch isn't one case repeated.
        inputs.push_back(
            writeFile(dir, name,
                      recording(1000 + 59 * i % 59000, 1.0f / static_cast<float>(1000 + i)))
                .toStdString());
    }
    const std::string cli = KELVANE_CLI;
    // hardware_concurrency may give 0 when it can't tell, and 0 would be no usable number of jobs.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto batch = [&](int jobs) {
        std::vector<std::string> args{cli, "convert", "-f", "-j", std::to_string(jobs)};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return runProcess(args);
    };
    auto defaultBatch = [&] {
        std::vector<std::string> args{cli, "convert", "-f"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return runProcess(args);
    };
    QDir().mkpath(dir.filePath("floor"));
    std::vector<double> byDefault, many, one, floor, synced, minimal, ratios, userRatios;
    std::vector<std::string> minimalArgs{MINIMAL_CONVERT};
    minimalArgs.insert(minimalArgs.end(), inputs.begin(), inputs.end());
    long rss = 0;
    for (int r = 0; r < 9; ++r) {
        // The default batch and the minimal converter, a process each, in
        // turn: the ratio is taken pair by pair, as the machine drifts.
        const Child c = defaultBatch();
        const Child m = runProcess(minimalArgs);
        byDefault.push_back(c.ms);
        minimal.push_back(m.ms);
        ratios.push_back(c.ms / m.ms);
        // A tiny minimal batch may use next to no user time. Taking it as at least 1 ms keeps the
        // ratio finite.
        userRatios.push_back(c.userMs / std::max(m.userMs, 1.0));
        rss = std::max(rss, c.maxRssKb);
        // The in-process loops run in the first 5 of the 9 rounds and the fixed job counts in the
        // first 3: they are there for orientation, while the paired ratio that has a target gets
        // all nine.
        if (r < 5) {
            floor.push_back(minimalBatch(inputs, dir.filePath("floor"), false));
            synced.push_back(minimalBatch(inputs, dir.filePath("floor"), true));
        }
        if (r < 3) {
            many.push_back(batch(static_cast<int>(cores)).ms);
            one.push_back(batch(1).ms);
        }
    }
    row("default (no --jobs)", stats(byDefault));
    row("floor: minimal converter process, no sync", stats(minimal));
    std::printf("  ratio default / floor, paired: median %.2fx (target <= 1.3x); user CPU %.2fx\n",
                stats(ratios).median, stats(userRatios).median);
    row("minimal loop in this process, no sync", stats(floor));
    row("minimal loop in this process, a sync per file", stats(synced));
    std::printf("  ratio synced loop / loop %.2fx\n", stats(synced).median / stats(floor).median);
    const auto t0 = Clock::now();
    // One process after another for the same files, timed once as a whole. Set against the batch,
    // it shows what starting a process for each file costs.
    for (const auto& in : inputs)
        runProcess({cli, "convert", "-f", in});
    const double perProcess = msSince(t0);
    row(("--jobs " + std::to_string(cores) + " (the cores)").c_str(), stats(many));
    row("--jobs 1", stats(one));
    std::printf("  %-46s         %9.2f ms\n", "one process per file, in turn", perProcess);
    std::printf("  ratio one-process-per-file / batch %.1fx; --jobs 1 / --jobs %u %.2fx\n\n",
                perProcess / stats(many).median, cores, stats(one).median / stats(many).median);

    // A command that converts nothing still loads the program and its libraries. Subtracting its
    // peak from the batch's leaves what the conversion itself needs, and the target is set for
    // that difference.
    const Child bare = runProcess({cli, "--version"});
    std::printf("Memory, peak resident set:\n");
    std::printf("  kelvane-cli --version (Qt libraries' own)   %6ld KB\n", bare.maxRssKb);
    std::printf("  kelvane-cli convert of %d files           %6ld KB  (+%ld KB; target <= 10240)\n",
                files, rss, rss - bare.maxRssKb);

    std::vector<std::string> plotArgs{cli, "plot", "-f"};
    plotArgs.insert(plotArgs.end(), inputs.begin(), inputs.end());
    const Child plot = runProcess(plotArgs);
    std::printf(
        "\nkelvane-cli plot of %d recordings (1200 x 400 PNG): %.0f ms, peak %ld KB, exit %d\n",
        files, plot.ms, plot.maxRssKb, plot.exitCode);
}

void benchMeasure(const QTemporaryDir& dir, int runs, int files) {
    std::printf("Measurements of a 60000-sample recording (a 50 Hz sine at 4096/s):\n");
    tools::Shape sine;
    sine.kind = "sine";
    sine.frequency = 50;
    const std::vector<std::int16_t> samples = tools::makeSignal(sine, 60000, 4096);
    const Stats prepare = timeRuns(runs, [&] {
        const analysis::Prepared p(samples);
        if (p.samples().size() != samples.size())
            std::abort();
    });
    // Built once outside the timed bodies: the sums are prepared when a recording is read, and the
    // statistics of spans drawn later use them. The rows below time that use alone.
    const analysis::Measured measured{analysis::Prepared(samples), 1.0 / 4096, 0.001};
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> index(0, samples.size() - 1);
    constexpr int SPANS = 100000;
    std::vector<analysis::Span> spans;
    for (int i = 0; i < SPANS; ++i) {
        // A span includes both its ends, so two equal numbers are a valid span of one sample. min
        // and max put the ends in order, since the two draws come in either. The spans are drawn
        // beforehand to keep the random generator out of the figure.
        const std::size_t a = index(random), b = index(random);
        spans.push_back({std::min(a, b), std::max(a, b)});
    }
    // Results are added up here so that the compiler can't drop the calls being timed. The
    // comparison with 42 near the end makes the sum itself needed.
    double sink = 0;
    const Stats statistics = timeRuns(runs, [&] {
        for (const analysis::Span& s : spans)
            sink += measured.prepared.statistics(s).acRms;
    });
    const Stats timing = timeRuns(runs, [&] {
        sink += analysis::measure(measured, {0, samples.size() - 1}).frequency.value_or(0);
    });
    row("prefix sums and extremes, once per read", prepare);
    // One run covers all 100000 spans, so its milliseconds are turned into microseconds for one
    // span: a median of 50 ms is 0.5 us.
    std::printf("  %-46s median %9.3f us (target <= 5 us)\n", "statistics of a random span",
                statistics.median * 1000 / SPANS);
    row("statistics and timing of all 60000 (<= 1 ms)", timing);
    // Edges every two samples whose 10 % and 90 % are met only at the span's
    // ends: the search for them stays between neighbouring edges.
    std::vector<std::int16_t> wiggles(60000);
    // i / 2 changes at every second sample, which gives 350, 350, 650, 650 and so on. The ends are
    // then set to 0 and 1000, so 10 % and 90 % of the range are 100 and 900, levels that none of
    // the wiggles between reaches.
    for (std::size_t i = 0; i < wiggles.size(); ++i)
        wiggles[i] = static_cast<std::int16_t>((i / 2) % 2 ? 650 : 350);
    wiggles.front() = 0;
    wiggles.back() = 1000;
    const analysis::Measured adversarial{analysis::Prepared(wiggles), 1.0 / 4096, 0.001};
    const Stats worst = timeRuns(runs, [&] {
        sink += analysis::measure(adversarial, {0, wiggles.size() - 1}).frequency.value_or(0);
    });
    row("the same of 30000 edges without 10/90 crossings", worst);
    std::printf("  ratio to the sine %.2fx (target <= 2x)\n", worst.median / timing.median);
    // The same two as files, a process each, as `measure` is used.
    auto fileOf = [&](const char* name, const std::vector<std::int16_t>& x) {
        tools::OwfImage owf;
        owf.maxData = static_cast<std::int32_t>(x.size());
        owf.secondsPerSample = 1.0f / 4096;
        owf.samples = x;
        return writeFile(dir, name, owf.bytes()).toStdString();
    };
    const std::string normal = fileOf("sine.owf", samples), hard = fileOf("wiggles.owf", wiggles);
    std::vector<double> normalMs, hardMs, fileRatios;
    for (int r = 0; r < 7; ++r) {
        const Child x = runProcess({KELVANE_CLI, "measure", "--format", "csv", normal});
        const Child y = runProcess({KELVANE_CLI, "measure", "--format", "csv", hard});
        normalMs.push_back(x.ms);
        hardMs.push_back(y.ms);
        // The ratio is taken within a round, where both commands ran one right after the other. A
        // slow spell of the machine then hits both sides alike, and the median of these ratios is
        // steadier than the ratio of two medians.
        fileRatios.push_back(y.ms / x.ms);
    }
    std::printf("  kelvane-cli measure: the sine %.1f ms, the wiggles %.1f ms; ratio, paired: "
                "median %.2fx (target <= 2x)\n",
                stats(normalMs).median, stats(hardMs).median, stats(fileRatios).median);
    // Not meant to print: the test only makes `sink` a value the program depends on.
    if (sink == 42)
        std::printf(" ");

    std::printf("\nkelvane-cli measure of %d recordings of 60000 samples:\n", files);
    std::vector<std::string> inputs;
    QDir().mkpath(dir.filePath("measure"));
    for (int i = 0; i < files; ++i) {
        tools::Shape shape;
        shape.kind = i % 2 ? "sine" : "trapezoid";
        shape.frequency = 10 + i % 200;
        shape.rise = 0.001;
        tools::OwfImage owf;
        owf.maxData = 60000;
        owf.secondsPerSample = 1.0f / 4096;
        owf.samples = tools::makeSignal(shape, 60000, 4096);
        inputs.push_back(
            writeFile(dir, QStringLiteral("measure/m%1.owf").arg(i, 4, 10, QLatin1Char('0')),
                      owf.bytes())
                .toStdString());
    }
    std::vector<std::string> ours{KELVANE_CLI, "measure", "--format", "csv"};
    ours.insert(ours.end(), inputs.begin(), inputs.end());
    std::vector<std::string> floor{MINIMAL_MEASURE};
    floor.insert(floor.end(), inputs.begin(), inputs.end());
    std::vector<double> a, b, ratios;
    for (int r = 0; r < 7; ++r) {
        const Child x = runProcess(ours);
        const Child y = runProcess(floor);
        // A command that failed may have stopped early and look fast, so its time is no figure at
        // all and the benchmark ends here.
        if (x.exitCode != 0 || y.exitCode != 0)
            std::abort();
        a.push_back(x.ms);
        b.push_back(y.ms);
        ratios.push_back(x.ms / y.ms);
    }
    row("kelvane-cli measure --format csv", stats(a));
    row("floor: a minimal program, one file after another", stats(b));
    std::printf("  ratio, paired: median %.2fx (target <= 1.3x)\n", stats(ratios).median);

    // 100000 names from a list (100 small recordings, each named 1000 times).
    QByteArray list;
    for (int i = 0; i < 100; ++i) {
        const QString name =
            writeFile(dir, QStringLiteral("measure/s%1.owf").arg(i), recording(200, 1.0f / 4096));
        // The same name stands 1000 times in a row, then the next one. 100 files on disk are
        // enough for 100000 names, so the figure is about working through a long list and keeping
        // its memory small, not about disk space.
        for (int k = 0; k < 1000; ++k)
            list += name.toUtf8() + '\n';
    }
    const QString listFile = writeFile(dir, "measure/names.txt", list);
    const Child many = runProcess(
        {KELVANE_CLI, "measure", "--format", "csv", "--files-from", listFile.toStdString()});
    std::printf(
        "  100000 names from --files-from: %.0f ms, peak %ld KB (target <= 30720), exit %d\n\n",
        many.ms, many.maxRssKb, many.exitCode);
}

void benchSpectrum(int runs) {
    std::printf("Spectrum of a 60000-sample recording (a 50 Hz sine at 4096/s):\n");
    tools::Shape sine;
    sine.kind = "sine";
    sine.frequency = 50;
    const std::vector<std::int16_t> samples = tools::makeSignal(sine, 60000, 4096);
    // Trial division up to the square root of `n`, ample for one search near 60000. The last line
    // makes 0 and 1 not prime.
    auto isPrime = [](std::size_t n) {
        for (std::size_t d = 2; d * d <= n; ++d)
            if (n % d == 0)
                return false;
        return n > 1;
    };
    // Goes down from 60000 to the nearest prime, 59999. A prime length is the hard case for a fast
    // Fourier transform, which gains its speed by splitting the length into small factors, so this
    // row shows whether an awkward length costs much more than a smooth one of nearly the same
    // size.
    std::size_t prime = 60000;
    while (!isPrime(prime))
        --prime;
    QString why;
    double sink = 0;
    // Times the spectrum of the first `n` samples. The untimed first call of timeRuns meets the
    // length as new, so the timed ones find its plan made.
    auto spectrumOf = [&](std::size_t n) {
        return timeRuns(runs * 3, [&] {
            const auto s = analysis::spectrumOf(samples, {0, n - 1}, 1.0 / 4096,
                                                analysis::WindowKind::Hann, 0, why);
            sink += s->amplitude[1];
        });
    };
    row("60000 samples, Hann, plan cached (<= 2 ms)", spectrumOf(60000));
    const std::string primeRow = std::to_string(prime) + " samples (a prime), Hann (<= 2 ms)";
    row(primeRow.c_str(), spectrumOf(prime));
    row("spectrogram of 60000 at N = 512 (<= 10 ms)", timeRuns(runs * 3, [&] {
            const auto g = analysis::spectrogramOf(samples, {0, 59999}, 1.0 / 4096,
                                                   analysis::WindowKind::Hann, 512, why);
            sink += g->columns.size();
        }));
    // Computed once outside the timing, so that the repaint row shows drawing alone.
    const auto spectrum =
        analysis::spectrumOf(samples, {0, 59999}, 1.0 / 4096, analysis::WindowKind::Hann, 0, why);
    QImage image(1920 + 88, 320, QImage::Format_RGB32);
    waveform::SpectrumPicture picture;
    picture.unitsPerCount = 0.001;
    picture.units = "V";
    row("the pane's repaint at 1920 pixels (<= 8 ms)", timeRuns(runs * 3, [&] {
            QPainter painter(&image);
            waveform::paintSpectrum(painter, image.rect(), *spectrum, picture);
        }));
    // FFTW against the DFT by its definition, 4096 samples.
    const std::size_t n = 4096;
    // The rectangular window leaves the samples unweighted, as the plain sum below does, so the
    // two do comparable work on the same 4096 samples.
    const Stats fast = timeRuns(runs * 3, [&] {
        sink += analysis::spectrumOf(samples, {0, n - 1}, 1.0 / 4096,
                                     analysis::WindowKind::Rectangular, 0, why)
                    ->amplitude[3];
    });
    const Stats naive = timeRuns(runs, [&] {
        std::vector<double> c(n), sn(n);
        // One period of cosine and sine in `n` steps. The angle of bin k at sample i is k * i
        // steps, and whole turns can be dropped, so the remainder by `n` finds it here: k = 3 and
        // i = 2000 give 6000, which is entry 1904. The reference thus spends its time on the sums
        // and not on std::cos.
        for (std::size_t i = 0; i < n; ++i) {
            c[i] = std::cos(2 * std::numbers::pi * double(i) / double(n));
            sn[i] = std::sin(2 * std::numbers::pi * double(i) / double(n));
        }
        // Bins 0 to 2048 suffice: the spectrum of real samples repeats itself in mirror image
        // above half the length.
        for (std::size_t k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (std::size_t i = 0; i < n; ++i) {
                re += samples[i] * c[k * i % n];
                im -= samples[i] * sn[k * i % n];
            }
            sink += re * re + im * im;
        }
    });
    row("4096 samples by FFTW", fast);
    row("4096 samples by the DFT's definition", naive);
    std::printf("  ratio DFT / FFTW %.0fx\n\n", naive.median / fast.median);
    if (sink == 42)
        std::printf(" ");
}

// Spectra of many recordings, one worker: of as many distinct lengths as files
// (a plan each, only the few most recent kept), and of one length.
void benchSpectrumLengths(const QTemporaryDir& dir, int files) {
    std::printf("kelvane-cli spectrum -j 1 of %d recordings near 60000 samples:\n", files);
    QDir().mkpath(dir.filePath("lengths"));
    std::vector<double> ratios;
    for (const bool distinct : {true, false}) {
        std::vector<std::string> inputs;
        for (int i = 0; i < files; ++i) {
            // Distinct lengths run from 60000 - files to 59999, so 400 files have 59600 to 59999
            // samples: nearly equal work in each, but no length twice. In the second pass all have
            // 60000.
            const int length = distinct ? 60000 - files + i : 60000;
            inputs.push_back(writeFile(dir,
                                       QStringLiteral("lengths/%1%2.owf")
                                           .arg(distinct ? "d" : "s")
                                           .arg(i, 4, 10, QLatin1Char('0')),
                                       recording(length, 1.0f / 4096))
                                 .toStdString());
        }
        std::vector<std::string> ours{KELVANE_CLI, "spectrum", "-f", "-j", "1"};
        ours.insert(ours.end(), inputs.begin(), inputs.end());
        std::vector<std::string> floor{MINIMAL_SPECTRUM};
        floor.insert(floor.end(), inputs.begin(), inputs.end());
        std::vector<double> a, b, pairRatios;
        long rss = 0, floorRss = 0;
        // No warm-up here, unlike in `paired`: each of the three rounds counts, and the ratio's
        // median is the middle one.
        for (int r = 0; r < 3; ++r) {
            const Child x = runProcess(ours);
            const Child y = runProcess(floor);
            if (x.exitCode != 0 || y.exitCode != 0)
                std::abort();
            a.push_back(x.ms);
            b.push_back(y.ms);
            pairRatios.push_back(x.ms / y.ms);
            rss = std::max(rss, x.maxRssKb);
            floorRss = std::max(floorRss, y.maxRssKb);
        }
        std::printf("  %s: median %6.0f ms, peak %6ld KB; floor (plan, run, drop each) %6.0f ms, "
                    "peak %6ld KB; ratio %.2fx%s\n",
                    distinct ? "distinct lengths" : "one length      ", stats(a).median, rss,
                    stats(b).median, floorRss, stats(pairRatios).median,
                    distinct ? " (target <= 2.5x)" : "");
    }
    std::printf("\n");
}

// find against measure on the same archive, and each detector over one recording.
void benchFind(const QTemporaryDir& dir, int runs, int files) {
    std::printf("Events of a 60000-sample recording (a sine with noise and spikes):\n");
    tools::Shape shape;
    shape.kind = "sine";
    shape.frequency = 50;
    shape.noise = 20;
    std::vector<std::int16_t> samples = tools::makeSignal(shape, 60000, 4096);
    // Spikes at 500, 5500 and so on up to 55500, 12 in all, far above the sine and its noise, so
    // that the detectors have something to find.
    for (std::size_t i = 500; i < samples.size(); i += 5000)
        samples[i] = 3000;
    const analysis::Span all{0, samples.size() - 1};
    std::size_t sink = 0;
    // Starts from detectors with nothing set and lets `set` switch on one of them, so each row is
    // the cost of that one alone over the whole recording. The sum of the event counts keeps the
    // searches from being optimised away.
    auto detector = [&](const char* what, auto set) {
        analysis::Detectors d;
        set(d);
        row(what, timeRuns(runs, [&] { sink += analysis::findEvents(samples, all, d).size(); }));
    };
    detector("--above with hysteresis", [](analysis::Detectors& d) { d.above = {500, true}; });
    detector("--spike (9-sample median)", [](analysis::Detectors& d) { d.spike = 8; });
    detector("--clipped", [](analysis::Detectors& d) { d.clipped = true; });
    detector("--flat 50", [](analysis::Detectors& d) { d.flat = 50; });
    if (sink == 42)
        std::printf(" ");

    std::printf("\nkelvane-cli find and measure of %d recordings of 60000 samples:\n", files);
    std::vector<std::string> inputs;
    QDir().mkpath(dir.filePath("find"));
    for (int i = 0; i < files; ++i) {
        tools::Shape sine = shape;
        sine.frequency = 10 + i % 200;
        sine.seed = static_cast<std::uint32_t>(i + 1);
        tools::OwfImage owf;
        owf.maxData = 60000;
        owf.secondsPerSample = 1.0f / 4096;
        owf.samples = tools::makeSignal(sine, 60000, 4096);
        // The planted spike moves 37 samples from file to file, so it falls on different phases of
        // the sine and not in one place throughout.
        owf.samples[static_cast<std::size_t>(i * 37 % 60000)] = 3000;
        inputs.push_back(writeFile(dir,
                                   QStringLiteral("find/f%1.owf").arg(i, 4, 10, QLatin1Char('0')),
                                   owf.bytes())
                             .toStdString());
    }
    // Puts the program before the given arguments and the files after them. The three commands
    // therefore read exactly the same files in the same order.
    auto command = [&](std::vector<std::string> args) {
        args.insert(args.begin(), KELVANE_CLI);
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    };
    const auto measure = command({"measure", "--format", "csv"});
    // Levels beyond the sine's 1 V: a few events a file (the planted spike), as a
    // search of an archive for what went wrong finds them.
    const auto above = command({"find", "--above", "1.5", "--format", "csv"});
    const auto every = command({"find", "--above", "1.5", "--below", "-1.5", "--spike", "8",
                                "--clipped", "--flat", "50", "--format", "csv"});
    std::vector<double> m, a, e, ratioAbove, ratioEvery;
    for (int r = 0; r < 5; ++r) {
        const Child x = runProcess(measure), y = runProcess(above), z = runProcess(every);
        // find may end with 1 here without that being taken as a failure; anything above stops the
        // benchmark. measure has to end with 0.
        if (x.exitCode != 0 || y.exitCode > 1 || z.exitCode > 1)
            std::abort();
        m.push_back(x.ms);
        a.push_back(y.ms);
        e.push_back(z.ms);
        // Both kinds of find are set against the measure of the same round, which stands in for
        // the cost of reading the files.
        ratioAbove.push_back(y.ms / x.ms);
        ratioEvery.push_back(z.ms / x.ms);
    }
    row("kelvane-cli measure --format csv", stats(m));
    row("kelvane-cli find --above", stats(a));
    row("kelvane-cli find, all five detectors", stats(e));
    std::printf("  ratio to measure, paired: --above %.2fx, all five %.2fx (target <= 1.5x)\n\n",
                stats(ratioAbove).median, stats(ratioEvery).median);
}

void benchReport(const QTemporaryDir& dir, int files) {
    std::printf("kelvane-cli report of recordings of 60000 samples, on 2 workers:\n");
    QDir().mkpath(dir.filePath("report"));
    std::vector<std::string> inputs;
    for (int i = 0; i < files; ++i) {
        tools::Shape shape;
        shape.kind = i % 2 ? "sine" : "square";
        shape.frequency = 10 + i;
        tools::OwfImage owf;
        owf.maxData = 60000;
        owf.secondsPerSample = 1.0f / 4096;
        owf.samples = tools::makeSignal(shape, 60000, 4096);
        inputs.push_back(writeFile(dir,
                                   QStringLiteral("report/p%1.owf").arg(i, 4, 10, QLatin1Char('0')),
                                   owf.bytes())
                             .toStdString());
    }
    // The same report with a quarter of the pages and with all of them: 100 and 400, or 10 and 40
    // with --quick. Time for a page and peak memory should be read across the two lines, which
    // show whether either grows with the length of the report.
    for (const int pages : {files / 4, files}) {
        std::vector<std::string> args{KELVANE_CLI,
                                      "report",
                                      "-f",
                                      "-j",
                                      "2",
                                      "-o",
                                      dir.filePath("report/all.pdf").toStdString()};
        args.insert(args.end(), inputs.begin(), inputs.begin() + pages);
        std::vector<double> ms;
        long rss = 0;
        for (int r = 0; r < 3; ++r) {
            const Child c = runProcess(args);
            if (c.exitCode != 0)
                std::abort();
            ms.push_back(c.ms);
            rss = std::max(rss, c.maxRssKb);
        }
        std::printf("  %4d pages: median %8.0f ms, %5.1f ms a page (target <= 50), peak %ld KB\n",
                    pages, stats(ms).median, stats(ms).median / pages, rss);
    }
    std::printf("\n");
}

void benchOverlay(int runs) {
    std::printf("16 recordings of 60000 samples in one picture, 1920 pixels wide:\n");
    std::vector<waveform::Layer> layers;
    for (int i = 0; i < 16; ++i) {
        tools::Shape shape;
        shape.kind = i % 2 ? "sine" : "sweep";
        shape.frequency = 5 + i;
        auto trace = std::make_shared<waveform::Trace>();
        trace->title = QStringLiteral("r%1.owf").arg(i);
        trace->samples = tools::makeSignal(shape, 60000, 4096);
        trace->secondsPerSample = 1.0 / 4096;
        trace->unitsPerCount = 0.001;
        trace->units = "V";
        // Built after the samples are in place, as it is computed from them, and outside the
        // timing, so the row shows painting alone.
        trace->summary = waveform::Summary(trace->samples);
        // Each trace is shifted by 0.01 more than the one before, so they don't lie on top of each
        // other. The palette is used through its first 8 colours, so 16 traces have each of these
        // twice.
        layers.push_back({trace, i * 0.01, waveform::PALETTE[i % 8], true});
    }
    QImage image(1920 + 80, 600, QImage::Format_RGB32);
    const waveform::ViewRange all = waveform::fullView(layers);
    row("paint of 16 traces (<= 16 ms)", timeRuns(runs * 3, [&] {
            QPainter painter(&image);
            waveform::paintOverlay(painter, image.rect(), layers, 0, all);
        }));
    std::printf("\n");
}

// ---- archives: measure, the catalogue and the archive window ----

// An archive of `files` recordings of `samples` samples in `folder` (sines,
// squares and trapezoids of many frequencies, with noise), by their paths.
std::vector<std::string> makeArchive(const QTemporaryDir& dir, const QString& folder, int files,
                                     int samples) {
    QDir().mkpath(dir.filePath(folder));
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(files));
    static const char* const kinds[] = {"sine", "square", "trapezoid"};
    // Writes go through a writer that answers later: each write gives a Result at once, and its
    // get() waits for the outcome. This makes archives of thousands of files bearable to create.
    platform::BatchWriter writer(platform::Existing::Replace); // synced in groups
    std::vector<platform::BatchWriter::Result> written;
    for (int i = 0; i < files; ++i) {
        tools::Shape shape;
        shape.kind = kinds[i % 3];
        shape.frequency = 5 + i % 300;
        shape.rise = 0.0005;
        // Every fourth recording has noise. With three shapes, 300 frequencies and 50 serial
        // numbers taken by remainders of `i`, the files differ in many ways, yet the same call
        // makes the same archive again.
        shape.noise = i % 4 == 0 ? 10 : 0;
        shape.seed = static_cast<std::uint32_t>(i + 1);
        tools::OwfImage owf;
        owf.maxData = samples;
        owf.secondsPerSample = 1.0f / 4096;
        owf.serialNumber = "UNIT-" + std::to_string(i % 50);
        owf.samples = tools::makeSignal(shape, samples, 4096);
        const QString path =
            dir.filePath(folder + QStringLiteral("/%1.owf").arg(i, 6, 10, QLatin1Char('0')));
        written.push_back(writer.write(path, owf.bytes()));
        paths.push_back(path.toStdString());
    }
    // A result that converts to true is an error. Waiting for all of them also makes sure that the
    // archive is complete, and the writing over, before a command is timed on it.
    for (const auto& result : written)
        if (result.get())
            std::abort();
    return paths;
}

// `command` is a copy, so the file names are added without touching the caller's list.
std::vector<std::string> withArgs(std::vector<std::string> command,
                                  const std::vector<std::string>& inputs) {
    command.insert(command.end(), inputs.begin(), inputs.end());
    return command;
}

// `a` and `b` in turn, `pairs` times (after one warm-up each): wall, CPU and
// peak memory of each, and a / b pair by pair.
struct Paired {
    // The vectors run in step: element r of each comes from round r, so callers may relate them by
    // index, as benchArchiveFind does for the CPU times.
    std::vector<double> a, b, aCpu, bCpu, ratio;
    long aRss = 0, bRss = 0;
};

// `beforeA` runs before `a` in each round, the warm-up included, and outside the timing. It puts
// back what `a` changes, for instance by deleting the catalogue it made. A command that fails
// aborts the benchmark after naming both, so a command that may fail has to be tried first, as
// `comparison` does.
Paired paired(int pairs, const std::vector<std::string>& a, const std::vector<std::string>& b,
              const std::function<void()>& beforeA = {}) {
    Paired p;
    // Round -1 is the warm-up: it brings the files into the system's cache for both commands and
    // is left out of the times and the memory peaks.
    for (int r = -1; r < pairs; ++r) {
        if (beforeA)
            beforeA();
        const Child x = runProcess(a);
        const Child y = runProcess(b);
        if (x.exitCode != 0 || y.exitCode != 0) {
            std::fprintf(stderr, "a command failed: %s (%d), %s (%d)\n", a[0].c_str(), x.exitCode,
                         b[0].c_str(), y.exitCode);
            std::abort();
        }
        if (r < 0)
            continue; // the warm-up
        p.a.push_back(x.ms);
        p.b.push_back(y.ms);
        // User and system time together, over all threads of the command. With several workers
        // this exceeds the wall time.
        p.aCpu.push_back(x.userMs + x.sysMs);
        p.bCpu.push_back(y.userMs + y.sysMs);
        p.ratio.push_back(x.ms / y.ms);
        p.aRss = std::max(p.aRss, x.maxRssKb);
        p.bRss = std::max(p.bRss, y.maxRssKb);
    }
    return p;
}

void printPaired(const Paired& p, const char* a, const char* b, const char* goal) {
    row(a, stats(p.a));
    // The prefix has 25 characters, so 21 of the command's name remain within the 46 of row's
    // column. The temporary string lives until row has returned, which makes passing its c_str()
    // valid.
    row((std::string("  CPU (user + system) of ") + a).substr(0, 46).c_str(), stats(p.aCpu));
    row(b, stats(p.b));
    row((std::string("  CPU (user + system) of ") + b).substr(0, 46).c_str(), stats(p.bCpu));
    const Stats r = stats(p.ratio);
    std::printf("  ratio, paired: median %.2fx (min %.2f, max %.2f) %s; peak %ld KB and %ld KB\n",
                r.median, r.min, r.max, goal, p.aRss, p.bRss);
}

// Printed before and after a group of figures, so that a reader can see whether something else was
// using the machine. getloadavg gives how many of the three averages it could supply; with fewer,
// nothing is printed.
void loadNote() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("  (load average %.2f %.2f %.2f on %u cores)\n", load[0], load[1], load[2],
                    std::max(1u, std::thread::hardware_concurrency()));
}

// measure of an archive against a numpy script and a minimal C program.
void benchArchiveMeasure(const QTemporaryDir& dir, int files, int pairs) {
    constexpr int SAMPLES = 8192;
    std::printf("kelvane-cli measure of an archive of %d recordings of %d samples:\n", files,
                SAMPLES);
    const std::vector<std::string> inputs = makeArchive(dir, "archive", files, SAMPLES);
    const auto ours = withArgs({KELVANE_CLI, "measure", "--format", "csv"}, inputs);
    const auto numpy = withArgs({"/usr/bin/python3", MEASURE_NUMPY}, inputs);
    const auto minimal = withArgs({MEASURE_MINIMAL}, inputs);
    loadNote();
    // measure is run afresh against each reference and not reused, because a ratio is taken from
    // runs that lie side by side.
    printPaired(paired(pairs, ours, numpy), "kelvane-cli measure --format csv",
                "numpy, one process", "(goal: numpy / measure >= 3x, i.e. <= 0.33x)");
    printPaired(paired(pairs, ours, minimal), "kelvane-cli measure --format csv",
                "minimal C program, one file after another", "(goal <= 1.3x)");
    loadNote();
    std::printf("\n");
}

// The first catalogue of recordings against measure of the same files.
void benchArchiveCatalog(const QTemporaryDir& dir, int files, int pairs) {
    constexpr int SAMPLES = 60000;
    std::printf("First kelvane-cli catalog of %d recordings of %d samples, and measure:\n", files,
                SAMPLES);
    const std::vector<std::string> inputs = makeArchive(dir, "catalogued", files, SAMPLES);
    const std::string db = dir.filePath("first.sqlite").toStdString();
    // The catalogue gets the folder and measure gets the names of the files in it, so both cover
    // the same recordings.
    const auto catalogue = std::vector<std::string>{KELVANE_CLI, "catalog", "--db", db,
                                                    dir.filePath("catalogued").toStdString()};
    const auto measure = withArgs({KELVANE_CLI, "measure", "--format", "csv"}, inputs);
    // Removes the database with the write-ahead log and shared-memory files SQLite may leave
    // beside it. Without this before each round, the second run would find its catalogue filled
    // and have next to nothing to do. A file that isn't there is no concern: the result of remove
    // is ignored.
    auto fresh = [&db] {
        for (const char* end : {"", "-wal", "-shm"})
            std::remove((db + end).c_str());
    };
    loadNote();
    printPaired(paired(pairs, catalogue, measure, fresh), "kelvane-cli catalog (a new catalogue)",
                "kelvane-cli measure --format csv", "(goal <= 1.3x)");
    loadNote();
    std::printf("\n");
}

// find with all five detectors against measure, on an archive of noisy
// recordings with a spike planted in each (so that each has an event).
void benchArchiveFind(const QTemporaryDir& dir, int files, int pairs) {
    constexpr int SAMPLES = 60000;
    std::printf("kelvane-cli find, all five detectors, and measure of %d noisy recordings of %d "
                "samples:\n",
                files, SAMPLES);
    QDir().mkpath(dir.filePath("noisy"));
    platform::BatchWriter writer(platform::Existing::Replace); // synced in groups
    std::vector<platform::BatchWriter::Result> written;
    std::vector<std::string> inputs;
    for (int i = 0; i < files; ++i) {
        tools::Shape shape;
        shape.kind = "sine";
        shape.frequency = 10 + i % 200;
        shape.noise = 20;
        shape.seed = static_cast<std::uint32_t>(i + 1);
        tools::OwfImage owf;
        owf.maxData = SAMPLES;
        owf.secondsPerSample = 1.0f / 4096;
        owf.samples = tools::makeSignal(shape, SAMPLES, 4096);
        // 3000 counts stand well clear of the sine and its noise. `paired` aborts on any exit code
        // but 0, and so doesn't let a 1 from find pass as benchFind does; the spike gives find an
        // event in each file.
        owf.samples[static_cast<std::size_t>(i * 37 % SAMPLES)] = 3000;
        const QString path =
            dir.filePath(QStringLiteral("noisy/%1.owf").arg(i, 6, 10, QLatin1Char('0')));
        written.push_back(writer.write(path, owf.bytes()));
        inputs.push_back(path.toStdString());
    }
    for (const auto& result : written)
        if (result.get())
            std::abort();
    const auto every = withArgs({KELVANE_CLI, "find", "--above", "1.5", "--below", "-1.5",
                                 "--spike", "8", "--clipped", "--flat", "50", "--format", "csv"},
                                inputs);
    const auto measure = withArgs({KELVANE_CLI, "measure", "--format", "csv"}, inputs);
    loadNote();
    const Paired p = paired(pairs, every, measure);
    printPaired(p, "kelvane-cli find, all five detectors", "kelvane-cli measure --format csv",
                "(goal <= 1.5x)");
    // The ratio of CPU times, again taken round by round. Beside the wall-time ratio it tells
    // whether a slower command does more work or merely spreads it less well.
    std::vector<double> cpu;
    for (std::size_t r = 0; r < p.aCpu.size(); ++r)
        cpu.push_back(p.aCpu[r] / p.bCpu[r]);
    std::printf("  CPU ratio, paired: median %.2fx\n", stats(cpu).median);
    loadNote();
    std::printf("\n");
}

// measure with a filter against plain measure of 400 recordings of 60000
// samples, with a one-process scipy script for reference; and one recording's
// samples filtered in this process, as the window filters a trace.
void benchFilters(const QTemporaryDir& dir, int files, int pairs) {
    constexpr int SAMPLES = 60000;
    std::printf("Filters: kelvane-cli measure of %d recordings of %d samples:\n", files, SAMPLES);
    const std::vector<std::string> inputs = makeArchive(dir, "filtered", files, SAMPLES);
    const auto plain = withArgs({KELVANE_CLI, "measure", "--format", "csv"}, inputs);
    const auto causal =
        withArgs({KELVANE_CLI, "measure", "--format", "csv", "--lowpass", "40"}, inputs);
    const auto zeroPhase = withArgs(
        {KELVANE_CLI, "measure", "--format", "csv", "--lowpass", "40", "--zero-phase"}, inputs);
    loadNote();
    printPaired(paired(pairs, causal, plain), "measure --lowpass 40", "measure", "(goal <= 1.8x)");
    printPaired(paired(pairs, zeroPhase, plain), "measure --lowpass 40 --zero-phase", "measure",
                "(goal <= 2.5x)");
    // Tried once to see whether Python can import scipy. A machine without it loses the two
    // reference rows, where `paired` would abort the benchmark.
    if (runProcess({"/usr/bin/python3", "-c", "import scipy.signal"}).exitCode == 0) {
        printPaired(paired(pairs, withArgs({"/usr/bin/python3", FILTERS_SCIPY}, inputs), plain),
                    "scipy sosfilt, one process", "measure", "(reference)");
        printPaired(paired(pairs,
                           withArgs({"/usr/bin/python3", FILTERS_SCIPY, "--zero-phase"}, inputs),
                           plain),
                    "scipy sosfiltfilt, one process", "measure", "(reference)");
    } else {
        std::printf("  (no scipy for /usr/bin/python3: its figures skipped)\n");
    }
    loadNote();
    // In this process: the values of one recording through the filter.
    tools::Shape shape;
    shape.kind = "sine";
    shape.noise = 50;
    const Samples samples = Samples::own(tools::makeSignal(shape, SAMPLES, 4096));
    // One filter step, a low-pass at 40 Hz, reused for both passes of the loop with only zeroPhase
    // changed.
    std::vector<analysis::FilterStep> steps(1);
    steps[0].low = 40;
    for (const bool zero : {false, true}) {
        steps[0].zeroPhase = zero;
        std::vector<double> ms;
        // 51 runs with no warm-up, so the first, usually slower one is among them. It can show in
        // the maximum but hardly moves the median.
        for (int r = 0; r < 51; ++r) {
            QString why;
            const auto t = Clock::now();
            const auto values = analysis::filteredValues(samples, 0.001, 4096, steps, why);
            ms.push_back(msSince(t));
            if (!values)
                std::abort();
        }
        row(zero ? "  60000 samples, low-pass 40 Hz, zero-phase (goal 5 ms)"
                 : "  60000 samples, low-pass 40 Hz, causal (goal 5 ms)",
            stats(ms));
    }
    std::printf("\n");
}

// 100000 small recordings: the first catalogue's memory, and a rescan with
// nothing changed against find listing sizes and times.
void benchArchiveSmall(const QTemporaryDir& dir, int files, int pairs) {
    std::printf("kelvane-cli catalog of %d small recordings (200 samples) in 100 folders:\n",
                files);
    for (int f = 0; f < 100; ++f)
        QDir().mkpath(dir.filePath(QStringLiteral("small/%1").arg(f, 3, 10, QLatin1Char('0'))));
    platform::BatchWriter writer(platform::Existing::Replace); // synced in groups
    std::vector<platform::BatchWriter::Result> written;
    for (int i = 0; i < files; ++i) {
        tools::OwfImage owf;
        owf.maxData = 200;
        owf.secondsPerSample = 1.0f / 4096;
        owf.samples.resize(200);
        // A square wave of 50 samples a period, shifted by one sample from file to file, so 200
        // samples hold four periods. It is made directly because the content matters little here:
        // the cost lies in the number of files.
        for (int k = 0; k < 200; ++k)
            owf.samples[static_cast<std::size_t>(k)] =
                static_cast<std::int16_t>((k + i) % 50 < 25 ? 500 : -500);
        // The folder is the remainder by 100, so the files spread evenly: number 12345 becomes
        // small/045/012345.owf.
        written.push_back(writer.write(dir.filePath(QStringLiteral("small/%1/%2.owf")
                                                        .arg(i % 100, 3, 10, QLatin1Char('0'))
                                                        .arg(i, 6, 10, QLatin1Char('0'))),
                                       owf.bytes()));
    }
    for (const auto& result : written)
        if (result.get())
            std::abort();
    const std::string tree = dir.filePath("small").toStdString();
    const std::string db = dir.filePath("small.sqlite").toStdString();
    loadNote();
    // Run once and not repeated, since it fills the catalogue that the comparison below needs.
    // From then on the same command finds nothing changed.
    const Child first = runProcess({KELVANE_CLI, "catalog", "--db", db, tree});
    std::printf(
        "  first catalogue: %.0f ms, CPU %.0f ms, peak %ld KB (goal <= 61440 KB), exit %d\n",
        first.ms, first.userMs + first.sysMs, first.maxRssKb, first.exitCode);
    // find prints size and modification time of each file, the least a rescan has to look at to
    // know that nothing changed. The doubled backslash passes \n on as two characters, which find
    // itself turns into a line break.
    printPaired(paired(pairs, {KELVANE_CLI, "catalog", "--db", db, tree},
                       {"/usr/bin/find", tree, "-printf", "%s %T@\\n"}),
                "kelvane-cli catalog, nothing changed", "find -printf '%s %T@\\n'", "(goal <= 2x)");
    loadNote();
    std::printf("\n");
}

// ---- long recordings ----

// A PCM WAV file of `frames` frames at 48 kHz written in blocks of about a
// second: on each channel a sine (50 Hz times the channel's number) at half
// the full scale with noise, and a spike to 0.92 of the full scale at the
// start of every minute. False when it could not be written.
bool writeLongWav(const QString& path, std::int64_t frames, int channels, int bits) {
    constexpr int RATE = 48000;
    const int width = bits / 8;
    // Worked out in 64 bits and stored in the 32 that a WAV header has for it, so the data must
    // stay below 4 GB. The hour has 345600000 bytes, the ten stereo minutes at 24 bits 172800000.
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * width);
    std::string head = "RIFF";
    // WAV numbers are stored low byte first whatever the machine's order. The shift binds tighter
    // than the &, so each step picks one byte.
    auto put32 = [&head](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            head += static_cast<char>(v >> (8 * i) & 0xff);
    };
    auto put16 = [&head](std::uint32_t v) {
        head += static_cast<char>(v & 0xff);
        head += static_cast<char>(v >> 8 & 0xff);
    };
    // This size counts what follows the first 8 bytes: 36 more bytes of the 44-byte header, then
    // the data.
    put32(36 + dataBytes);
    head += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(static_cast<std::uint32_t>(channels));
    put32(RATE);
    put32(static_cast<std::uint32_t>(RATE * channels * width));
    put16(static_cast<std::uint32_t>(channels * width));
    put16(static_cast<std::uint32_t>(bits));
    head += "data";
    put32(dataBytes);
    platform::OutputFile out;
    // open, write and commit give something that converts to true on an error, so the tests read
    // the other way round from the bool this function returns.
    if (out.open(path) || out.write(head))
        return false;
    // The largest positive value of 16 and of 24 bits, so the same fractions of full scale fit
    // both widths.
    const double full = bits == 16 ? 32767.0 : 8388607.0;
    std::vector<std::vector<double>> sines(static_cast<std::size_t>(channels));
    // 960 samples at 48000 a second last 20 ms, one period of 50 Hz, or two on the second channel.
    // Repeating the table by at % 960 therefore has no jump at the seam, and saves a sine for each
    // of the 172800000 samples of the hour.
    for (int c = 0; c < channels; ++c) // 960 samples: a whole number of periods
        for (int i = 0; i < 960; ++i)
            sines[static_cast<std::size_t>(c)].push_back(
                0.5 * full * std::sin(2 * std::numbers::pi * 50 * (c + 1) * i / RATE));
    std::uint32_t noise = 12345;
    std::string block;
    for (std::int64_t at = 0; at < frames;) {
        const std::int64_t end = std::min(frames, at + RATE);
        block.clear();
        for (; at < end; ++at)
            for (int c = 0; c < channels; ++c) {
                // A small generator of its own that relies on unsigned arithmetic wrapping at 32
                // bits. It starts from a fixed value, so the files are the same each time, and its
                // upper 16 bits are used, as the low bits of such a generator repeat quickly.
                noise = noise * 1664525u + 1013904223u;
                // The noise spans 1 % of full scale either way, so sine and noise stay within
                // about 51 %: 16711 counts at 16 bits. The spikes reach 30145, and a threshold of
                // 25000 lies clearly between.
                double v = sines[static_cast<std::size_t>(c)][static_cast<std::size_t>(at % 960)] +
                           (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * full / 50;
                // Every 2880000 frames, frame 0 included, so an hour has 60 spikes of one sample
                // each, on each channel.
                if (at % (60 * RATE) == 0)
                    v = 0.92 * full;
                const auto n = static_cast<std::int32_t>(std::lround(v));
                // The low `width` bytes of the number, lowest first. For a negative value these
                // are its two's complement in that width, so 16 and 24 bits need no separate code.
                for (int b = 0; b < width; ++b)
                    block += static_cast<char>(n >> (8 * b) & 0xff);
            }
        if (out.write(block))
            return false;
    }
    return !out.commit();
}

// A command's time alone: its median and spread over `runs` (after a warm-up).
Stats timeProcess(int runs, const std::vector<std::string>& command) {
    // Unlike `paired`, a failure here doesn't end the benchmark: it is printed and gives a Stats
    // of zeros. benchLongWindow takes a median of 0 as having no time to compare with.
    std::vector<double> ms;
    for (int r = -1; r < runs; ++r) {
        const Child c = runProcess(command);
        if (c.exitCode != 0) {
            std::printf("  %s failed (exit %d)\n", command[0].c_str(), c.exitCode);
            return {};
        }
        if (r >= 0)
            ms.push_back(c.ms);
    }
    return stats(ms);
}

// One run of `command` with its RssAnon sampled: its peak resident set and
// anonymous peak (the goal is Kelvane's: references are not judged by it).
void memoryRow(const char* what, const std::vector<std::string>& command, bool ours = true) {
    // Asks for sampling, which the timed runs avoid. The anonymous part is what the command
    // allocated for itself; the resident peak also counts mapped files, which the system can take
    // back at will. For a reference, `ours` is false, and no remark about the goal is added.
    const Child c = runProcess(command, true);
    std::printf("  %-46s peak %7ld KB, anonymous %7ld KB%s\n", what, c.maxRssKb, c.anonPeakKb,
                c.exitCode != 0                    ? " (the command failed)"
                : ours && c.anonPeakKb > 64 * 1024 ? " (over the goal of 65536 KB)"
                                                   : "");
}

bool executable(const char* path) {
    return access(path, X_OK) == 0;
}

// printPaired of `a` against `b`, or a line saying which failed: a tool that
// fails here skips its figure and never ends the benchmark.
void comparison(int pairs, const std::vector<std::string>& a, const std::vector<std::string>& b,
                const char* aName, const char* bName, const char* goal,
                const std::function<void()>& beforeA = {}) {
    // Tries both commands once before anything is timed, because `paired` aborts on a failure.
    // beforeA is called for the trial of `a` as well, and `paired` calls it again before each of
    // its rounds, so what the trial leaves behind doesn't count.
    for (const auto* command : {&a, &b}) {
        if (command == &a && beforeA)
            beforeA();
        const Child c = runProcess(*command);
        if (c.exitCode != 0) {
            std::printf("  %s against %s skipped: %s failed (exit %d)\n", aName, bName,
                        command->at(0).c_str(), c.exitCode);
            return;
        }
    }
    printPaired(paired(pairs, a, b, beforeA), aName, bName, goal);
}

// A 1-hour 48 kHz mono 16-bit WAV file and a 10-minute stereo 24-bit one,
// made once: measure against sox and a minimal C program, find, spectrum,
// catalogue and export against measure or a scipy script, and the peak
// memory of each command.
// In a process of its own: opens `path` in the waveform window (offscreen,
// 1280 x 480) and writes, in ms: the time to its first picture painted, to its
// summary and sums built (the panel measuring the whole), then the median and
// slowest repaint at each of ZOOMS views (the whole, a tenth of it, ...).
constexpr int ZOOMS = 6;
// Returns 1 on a failure, which becomes the exit code that benchLongWindow looks at. Being a
// process of its own, its memory peak is that of the window with one recording and of nothing the
// benchmark did before.
int longWindowChild(const QString& path, const QString& figures) {
    WaveformWindow window;
    window.resize(1280, 480);
    window.show();
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    if (window.addRecording(path))
        return 1;
    QCoreApplication::processEvents();
    // repaint draws before it returns, where update would only ask for it, so the time that
    // follows includes the picture.
    window.canvas->repaint();
    const double first = msSince(t0);
    // The summary is built while the window goes on serving events. WaitForMoreEvents sleeps until
    // something arrives, so this loop takes no processor time from the work it waits for.
    while (window.summarising())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.canvas->repaint();
    const double summarised = msSince(t0);
    // The building may have ended without a result. Its time would then mean nothing, so the run
    // counts as failed.
    if (!window.canvas->summarised())
        return 1;
    std::ofstream out(figures.toStdString());
    // The order is fixed: these two numbers, then a median and a maximum for each of the ZOOMS
    // views. benchLongWindow reads them back by position.
    out << first << ' ' << summarised;
    // Each view ten times narrower, around the middle of the recording.
    const waveform::ViewRange whole = window.canvas->view();
    double span = whole.last - whole.first;
    for (int z = 0; z < ZOOMS; ++z, span /= 10) {
        waveform::ViewRange view = whole;
        // Keeps the middle of the recording in place: for a whole of 0 to 1000 and a span of 100,
        // the view runs from (0 + 1000 - 100) / 2 = 450 to 550.
        view.first = (whole.first + whole.last - span) / 2;
        view.last = view.first + span;
        window.canvas->setView(view);
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const auto t = Clock::now();
            window.canvas->repaint();
            ms.push_back(msSince(t));
        }
        const Stats s = stats(ms);
        out << ' ' << s.median << ' ' << s.max;
    }
    out << '\n';
    return 0;
}

// The waveform window on the hour: its figures from `pairs` runs, each in a
// process of its own, against measure's time.
void benchLongWindow(const std::string& hour, const std::string& figures, const char* self,
                     int pairs, const Stats& measure) {
    std::vector<double> first, summarised, anon;
    std::vector<std::vector<double>> medians(ZOOMS), slowest(ZOOMS);
    for (int r = 0; r < pairs; ++r) {
        // The benchmark starts its own program again with an option that main answers by running
        // longWindowChild. Sampling is on, as the memory goal is for anonymous memory.
        const Child c = runProcess({self, "--long-window-child", hour, figures}, true);
        std::ifstream in(figures);
        double f = 0, s = 0;
        if (c.exitCode != 0 || !(in >> f >> s)) {
            std::printf("  the waveform window failed on %s (exit %d)\n", hour.c_str(), c.exitCode);
            return;
        }
        first.push_back(f);
        summarised.push_back(s);
        anon.push_back(static_cast<double>(c.anonPeakKb));
        // `f` and `s` are used again, now for a view's median and slowest repaint. A file that
        // ends early stops the loop, which may leave some views without values.
        for (int z = 0; z < ZOOMS && in >> f >> s; ++z) {
            medians[z].push_back(f);
            slowest[z].push_back(s);
        }
    }
    std::printf("  the waveform window (offscreen, 1280 x 480), %d runs:\n", pairs);
    row("first picture, 1 hour (goal <= 1000 ms)", stats(first));
    const Stats all = stats(summarised);
    row("summary and sums built, 1 hour", all);
    if (measure.median > 0)
        std::printf("  %-46s %.2fx (goal <= 2x)\n", "  against kelvane-cli measure, 1 hour",
                    all.median / measure.median);
    // The hour has 3600 s, and the views are ten times narrower each: 360 s, 36 s and so on down
    // to 0.036 s. The division has to match the one in longWindowChild for the labels to be right.
    double span = 3600.0;
    for (int z = 0; z < ZOOMS; ++z, span /= 10) {
        char what[64];
        std::snprintf(what, sizeof what, "repaint, %g s in view (goal <= 16 ms)", span);
        // stats can't take an empty series, so the rows end at the first view that has no values.
        if (medians[z].empty())
            break;
        const Stats m = stats(medians[z]);
        std::printf("  %-46s median %9.2f ms   (slowest %.2f)\n", what, m.median,
                    stats(slowest[z]).max);
    }
    const Stats a = stats(anon);
    std::printf("  %-46s median %7.0f KB (max %.0f; goal <= 409600 KB)\n",
                "window's anonymous memory (RssAnon peak)", a.median, a.max);
}

void benchLong(const QTemporaryDir& dir, int pairs, const char* self) {
    const QString folder = dir.filePath(QStringLiteral("long"));
    QDir().mkpath(folder);
    const std::string hour = (folder + QStringLiteral("/hour.wav")).toStdString();
    const std::string stereo = (folder + QStringLiteral("/stereo24.wav")).toStdString();
    std::printf("Long recordings: a 1-hour 48 kHz mono 16-bit WAV file (345 MB) and a "
                "10-minute stereo 24-bit one:\n");
    const auto t0 = Clock::now();
    if (!writeLongWav(QString::fromStdString(hour), 3600LL * 48000, 1, 16) ||
        !writeLongWav(QString::fromStdString(stereo), 600LL * 48000, 2, 24)) {
        std::printf("  the files could not be written in %s\n\n", qPrintable(folder));
        QDir(folder).removeRecursively();
        return;
    }
    std::printf("  made in %.1f s\n", msSince(t0) / 1000);
    loadNote();
    const std::vector<std::string> measure = {KELVANE_CLI, "measure", "--format", "csv", hour};
    // Nearly all the figures below are set against measure, so there is no use in going on if it
    // fails. The files are removed at once in that case too.
    if (runProcess(measure).exitCode != 0) {
        std::printf("  kelvane-cli measure failed on %s\n\n", hour.c_str());
        QDir(folder).removeRecursively();
        return;
    }
    const char* sox = "/usr/bin/sox";
    if (executable(sox))
        comparison(pairs, measure, {sox, hour, "-n", "stat"}, "kelvane-cli measure, 1 hour",
                   "sox FILE -n stat", "(goal <= 1.0x)");
    else
        std::printf("  sox is not installed (%s): measure against sox skipped\n", sox);
    comparison(pairs, measure, {WAV_SUM_MINIMAL, hour}, "kelvane-cli measure, 1 hour",
               "minimal C program, blocks of 1 MB", "(goal <= 1.3x)");
    // The threshold in counts: the spikes, one a minute, and nothing else.
    const std::vector<std::string> find = {KELVANE_CLI, "find", "--above", "25000", "--format",
                                           "csv",       "-o",   "-",       hour};
    comparison(pairs, find, measure, "kelvane-cli find --above 25000, 1 hour",
               "kelvane-cli measure", "(goal <= 1.5x)");
    // The output goes to standard output, which the helper sends to /dev/null, so the comparison
    // isn't about the speed of writing a result to disk.
    const std::vector<std::string> spectrum = {KELVANE_CLI, "spectrum", "--size", "4096",
                                               "-o",        "-",        hour};
    const char* python = "/usr/bin/python3";
    // The import is tried only if the program is there. The answer is kept because the memory part
    // at the end needs it again.
    const bool scipy =
        executable(python) &&
        runProcess({python, "-c", "import numpy, scipy.signal, scipy.io"}).exitCode == 0;
    if (scipy)
        comparison(pairs, spectrum, {python, WELCH_SCIPY, hour},
                   "kelvane-cli spectrum --size 4096, 1 hour",
                   "scipy.signal.welch(x, nperseg=4096)", "(goal <= 2x)");
    else
        std::printf("  numpy or scipy is missing for %s: spectrum against welch skipped\n", python);
    // Beside the folder and not in it, since the folder is what gets catalogued: the database must
    // not be among the files scanned.
    const std::string db = dir.filePath(QStringLiteral("long.sqlite")).toStdString();
    auto fresh = [&db] {
        for (const char* end : {"", "-wal", "-shm"})
            std::remove((db + end).c_str());
    };
    comparison(pairs, {KELVANE_CLI, "catalog", "--db", db, folder.toStdString()},
               {KELVANE_CLI, "measure", "--format", "csv", hour, stereo},
               "kelvane-cli catalog, both files (new catalogue)", "kelvane-cli measure, both files",
               "(goal <= 1.2x)", fresh);
    const std::vector<std::string> npy = {KELVANE_CLI, "export", "--format", "npy",
                                          "-o",        "-",      hour};
    row("kelvane-cli export --format npy, 1 hour", timeProcess(pairs, npy));
    const std::vector<std::string> npyStereo = {
        KELVANE_CLI, "export", "--format", "npy", "--channel", "all", "-o", "-", stereo};
    row("  the same, 10 minutes stereo 24-bit, all", timeProcess(pairs, npyStereo));
    row("kelvane-cli measure, 10 minutes stereo 24-bit",
        timeProcess(pairs, {KELVANE_CLI, "measure", "--format", "csv", stereo}));
    // measure is timed again right before the window runs. If that fails, the window's figures are
    // still printed, without the ratio.
    benchLongWindow(hour, dir.filePath(QStringLiteral("long-window.txt")).toStdString(), self,
                    pairs, timeProcess(pairs, measure));
    std::printf("  peak memory, one run each (goal: anonymous <= 65536 KB whatever the length; "
                "RssAnon sampled every ms):\n");
    memoryRow("measure, 1 hour", measure);
    memoryRow("find --above 25000, 1 hour", find);
    memoryRow("spectrum --size 4096, 1 hour", spectrum);
    // The comparisons have left a filled catalogue behind. Without removing it, this row would
    // show the memory of a rescan and not of a first catalogue.
    fresh();
    memoryRow("catalog, both files (new catalogue)",
              {KELVANE_CLI, "catalog", "--db", db, folder.toStdString()});
    memoryRow("export --format npy, 1 hour", npy);
    memoryRow("measure, 10 minutes stereo 24-bit",
              {KELVANE_CLI, "measure", "--format", "csv", stereo});
    memoryRow("export --format npy --channel all, stereo", npyStereo);
    if (executable(sox))
        memoryRow("sox FILE -n stat, 1 hour", {sox, hour, "-n", "stat"}, false);
    memoryRow("minimal C program, 1 hour", {WAV_SUM_MINIMAL, hour}, false);
    if (scipy)
        memoryRow("scipy welch script, 1 hour", {python, WELCH_SCIPY, hour}, false);
    loadNote();
    fresh();
    // The two files take more than 500 MB, so they go now and not with the temporary folder at the
    // end.
    QDir(folder).removeRecursively();
    std::printf("\n");
}

// The archive window on a catalogue of a million made-up rows.
void benchArchiveWindow(const QTemporaryDir& dir, const char* self, int rows) {
    std::printf("The archive window on a catalogue of %d rows (offscreen):\n", rows);
    const std::string db = dir.filePath("million.sqlite").toStdString();
    const Child made = runProcess({MAKE_CATALOG, "--rows", std::to_string(rows), db});
    std::printf("  make-catalog: %.1f s, peak %ld KB, exit %d\n", made.ms / 1000, made.maxRssKb,
                made.exitCode);
    loadNote();
    std::vector<double> first, sorted, back, keys, worstKeys, filtered;
    long rss = 0;
    const std::string figures = dir.filePath("window.txt").toStdString();
    for (int r = 0; r < 5; ++r) {
        // Each run is a fresh process, so the first rows are timed with no rows or query results
        // kept from an earlier run, and the peak memory is the window's own.
        const Child c = runProcess({self, "--archive-window-child", db, figures});
        std::ifstream in(figures);
        double a = 0, b = 0, c2 = 0, k = 0, kMax = 0, f = 0;
        // The six numbers are read in the order archiveWindowChild writes them. A missing one
        // aborts the benchmark just as a failed child does.
        if (c.exitCode != 0 || !(in >> a >> b >> c2 >> k >> kMax >> f))
            std::abort();
        first.push_back(a);
        sorted.push_back(b);
        back.push_back(c2);
        keys.push_back(k);
        worstKeys.push_back(kMax);
        filtered.push_back(f);
        rss = std::max(rss, c.maxRssKb);
    }
    row("first rows shown (goal <= 500 ms)", stats(first));
    row("sorted by rms_value, descending (goal <= 1000)", stats(sorted));
    row("sorted by rms_value, ascending", stats(back));
    row("a key shown while a filter is typed", stats(keys));
    row("  the slowest key of a run", stats(worstKeys));
    row("filter's rows shown after the last key", stats(filtered));
    std::printf("  peak resident set %ld KB (goal <= 102400 KB)\n", rss);
    loadNote();
    std::printf("\n");
}

// In a process of its own: opens the catalogue `db` in the archive window,
// shows it, sorts it by rms_value both ways, types a filter; writes the three
// times, the median and the slowest time from a key to its being shown, and
// the time from the last key to the filter's rows shown, in ms.
int archiveWindowChild(const QString& db, const QString& figures) {
    ArchiveWindow window;
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    // The queries answer in the background: what they bring, shown.
    auto shown = [&window] {
        while (window.filter->pause->isActive() || !window.model->settled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        window.table->viewport()->repaint();
    };
    // A pause in which the window stays alive: events are served every 2 ms, so timers run out and
    // answers from queries come in, as they do between a user's keys.
    auto idle = [](int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    const auto t0 = Clock::now();
    if (!window.openCatalogue(db))
        return 1;
    shown();
    const double first = msSince(t0);
    const auto& columns = ArchiveModel::shownColumns();
    // Finds the column by its name, so a change in the order of columns doesn't matter here. The
    // comparison goes through string_view because == on two char pointers compares addresses and
    // not text.
    const int rms = static_cast<int>(
        std::find_if(columns.begin(), columns.end(),
                     [](const char* c) { return std::string_view(c) == "rms_value"; }) -
        columns.begin());
    const auto t1 = Clock::now();
    window.table->sortByColumn(rms, Qt::DescendingOrder);
    shown();
    const double sorted = msSince(t1);
    const auto t2 = Clock::now();
    window.table->sortByColumn(rms, Qt::AscendingOrder);
    shown();
    const double back = msSince(t2);
    // Timing an empty table would give fine figures for nothing, so a catalogue without rows
    // counts as a failure.
    if (window.model->rowCount() == 0)
        return 1;

    // A filter typed a key every 120 ms, with a pause after the first word: its
    // query runs while the rest is typed. A key's time: from its press to the
    // line drawn with it.
    QLineEdit* line = window.filter->edit;
    line->setFocus();
    const QString typed = QStringLiteral("unit-7 rec-1001");
    std::vector<double> keys;
    for (const QChar c : typed) {
        const auto t = Clock::now();
        // The key code is 0 because QLineEdit inserts the text that the event carries. sendEvent
        // delivers at once, so when both calls have returned the line has dealt with the key, and
        // the repaint completes what is timed.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(line, &press);
        QCoreApplication::sendEvent(line, &release);
        QCoreApplication::processEvents();
        line->repaint();
        keys.push_back(msSince(t));
        // The pause comes after the time is taken and isn't part of it. The longer one after the
        // blank leaves the first word's query time to start, so the keys that follow are timed
        // while it is at work.
        idle(c == u' ' ? 400 : 120);
    }
    // Checks that each key arrived. Events that went astray would give very short times.
    if (line->text() != typed)
        return 1;
    const auto t3 = Clock::now();
    shown();
    const double filtered = msSince(t3);
    const Stats k = stats(keys);
    std::ofstream(figures.toStdString()) << first << ' ' << sorted << ' ' << back << ' ' << k.median
                                         << ' ' << k.max << ' ' << filtered << '\n';
    return 0;
}

void benchWindowMemory(const char* self) {
    // Measured on a new process, because a peak never falls again: in this one, earlier benchmarks
    // would have set it.
    const Child child = runProcess({self, "--window-rss-child"});
    std::printf("  the window after a full listing              %6ld KB\n", child.maxRssKb);
}

} // namespace

int main(int argc, char* argv[]) {
    // Has to be the first step, before Qt and the temporary folder exist, as the helper's size at
    // the fork is the least that its children report. The child modes pass through here too and
    // get a helper of their own, which ends with them.
    startSpawner();
    // Qt chooses its platform while the application object is being made, so this must come before
    // it. With offscreen, no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The folder and what is in it are deleted when main returns, which is why the modes below
    // return and don't call exit.
    QTemporaryDir dir;
    // The modes in which the benchmark runs itself come before the options for users, so such a
    // process does its one task and returns without starting any benchmark.
    if (args.contains(QStringLiteral("--window-rss-child"))) {
        TForm1 form;
        form.show();
        readInWindow(form, writeFile(dir, "rss.owf", recording(60000)));
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("--long-window-child"))
        return longWindowChild(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("--archive-window-child"))
        return archiveWindowChild(args[2], args[3]);
    const bool quick = args.contains(QStringLiteral("--quick"));
    // The archive figures: measure, the first catalogue, find against measure,
    // many small recordings, the window on a million rows; each part alone by its name.
    const bool archive = args.contains(QStringLiteral("--archive"));
    // These tests aren't exclusive: several parts can be named in one call, and they run in this
    // order. --archive runs them all.
    if (archive || args.contains(QStringLiteral("--archive-measure")))
        benchArchiveMeasure(dir, quick ? 2000 : 20000, quick ? 3 : 5);
    if (archive || args.contains(QStringLiteral("--archive-catalog")))
        benchArchiveCatalog(dir, quick ? 200 : 2000, quick ? 3 : 5);
    if (archive || args.contains(QStringLiteral("--archive-find")))
        benchArchiveFind(dir, quick ? 200 : 1000, quick ? 3 : 5);
    if (archive || args.contains(QStringLiteral("--archive-small")))
        benchArchiveSmall(dir, quick ? 10000 : 100000, quick ? 3 : 5);
    if (archive || args.contains(QStringLiteral("--archive-window")))
        benchArchiveWindow(dir, argv[0], quick ? 100000 : 1000000);
    // Any option that begins with --archive ends the program here, so an archive run never goes on
    // into the general figures. A misspelt one runs nothing.
    if (std::any_of(args.begin(), args.end(),
                    [](const QString& a) { return a.startsWith(QLatin1String("--archive")); }))
        return 0;
    if (args.contains(QStringLiteral("--long"))) { // the long-recording figures alone
        benchLong(dir, quick ? 2 : 5, argv[0]);
        return 0;
    }
    // Both counts are odd, so the median is a true middle value.
    const int runs = quick ? 3 : 11;
    if (args.contains(QStringLiteral("--batch"))) { // the batch figures alone
        benchBatch(dir, quick ? 100 : 1000);
        return 0;
    }
    if (args.contains(QStringLiteral("--measure"))) { // the measurement figures alone
        benchMeasure(dir, runs, quick ? 100 : 1000);
        return 0;
    }
    if (args.contains(QStringLiteral("--spectrum"))) { // the spectrum figures alone
        benchSpectrum(runs);
        benchSpectrumLengths(dir, quick ? 40 : 400);
        return 0;
    }
    if (args.contains(QStringLiteral("--overlay"))) { // the overlay figure alone
        benchOverlay(runs);
        return 0;
    }
    if (args.contains(QStringLiteral("--find"))) { // the event figures alone
        benchFind(dir, runs, quick ? 100 : 1000);
        return 0;
    }
    if (args.contains(QStringLiteral("--report"))) { // the report figures alone
        benchReport(dir, quick ? 40 : 400);
        return 0;
    }
    if (args.contains(QStringLiteral("--filters"))) { // the filter figures alone
        benchFilters(dir, quick ? 100 : 400, quick ? 3 : 5);
        return 0;
    }
    // Without a selecting option, the groups above run in turn, except for the archive ones, which
    // take an option of their own. The small in-process figures come first. benchLong is last,
    // with by far the largest files.
    benchCore(dir, runs);
    benchWaveform(dir, runs);
    benchWindow(dir, runs);
    benchBatch(dir, quick ? 100 : 1000);
    benchMeasure(dir, runs, quick ? 100 : 1000);
    benchSpectrum(runs);
    benchSpectrumLengths(dir, quick ? 40 : 400);
    benchOverlay(runs);
    benchFind(dir, runs, quick ? 100 : 1000);
    benchReport(dir, quick ? 40 : 400);
    benchFilters(dir, quick ? 100 : 400, quick ? 3 : 5);
    benchWindowMemory(argv[0]);
    std::printf("\n");
    benchLong(dir, quick ? 2 : 5, argv[0]);
    return 0;
}
