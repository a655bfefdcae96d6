// kelvane-cli: lists recordings, converts them to WAV, draws, exports, measures
// and analyses them from the command line, with the same reading, conversion,
// drawing and writing code as the window. This file finds the command, reads
// the options every command shares and hands over; each command is declared in
// its own file (see command.h).
#include "analysis/expression.h"
#include "cli/command.h"
#include "cli/help.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <QCoreApplication>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace kelvane::cli {

namespace {

// Every command gets these two streams through its Invocation. out is closed once, in finish, so
// nothing may write to it after that.
StdStream out(stdout);
StdStream err(stderr);

} // namespace

// The order here is the order in the help. Entries are handed out by address, to optionsOf and
// from there into Invocation::given, so the table is a static that is built on first use and never
// changed. channel stands twice, under two flags; a command should carry just one of them, because
// parse takes the first entry whose name matches.
const std::vector<std::pair<unsigned, Option>>& sharedOptions() {
    static const std::vector<std::pair<unsigned, Option>> options = {
        {SHARED_OUTPUT,
         {'o', "output", "OUT",
          "the output file (see Output for what goes into it); - or any name of standard "
          "output (/dev/stdout, /dev/fd/1) writes to standard output"}},
        {SHARED_FORCE, {'f', "force", "", "replace existing output files"}},
        {SHARED_JOBS, {'j', "jobs", "N", "parallel workers", "the number of cores"}},
        {SHARED_FILES_FROM,
         {0, "files-from", "LIST",
          "take the FILEs named in LIST too (- for standard input), one a line"}},
        {SHARED_FILES_FROM,
         {0, "null", "",
          "with --files-from: names end with a zero byte, as find -print0 writes them"}},
        {SHARED_SPAN, {0, "from", "S", "the span starts at S seconds (index x period)"}},
        {SHARED_SPAN, {0, "to", "S", "the span ends at S seconds"}},
        {SHARED_SPAN, {0, "first", "I", "the span starts at sample index I"}},
        {SHARED_SPAN, {0, "last", "I", "the span ends at sample index I (inclusive)"}},
        {SHARED_CHANNEL, {0, "channel", "N", "read channel N of each file, from 1", "1"}},
        {SHARED_CHANNELS,
         {0,
          "channel",
          "N",
          "read channel N of each file, from 1; all (measure, find, export): every channel, a "
          "record per channel with a channel column",
          "1",
          {},
          false,
          {"all"}}},
        {SHARED_QUIET,
         {'q', "quiet", "", "no progress on standard error (shown only on a terminal)"}},
        {SHARED_FILTERS,
         {0,
          "lowpass",
          "F",
          "a Butterworth low-pass filter at F Hz; the filters run, in the order given, over the "
          "whole recording before any span is taken, and give values (doubles) in the "
          "recording's units (CSV: index,time_s,value_UNITS, no counts column)",
          "",
          {},
          true}},
        {SHARED_FILTERS,
         {0, "highpass", "F", "a Butterworth high-pass filter at F Hz", "", {}, true}},
        {SHARED_FILTERS,
         {0, "bandpass", "F1:F2", "a Butterworth band-pass filter from F1 to F2 Hz", "", {}, true}},
        {SHARED_FILTERS,
         {0, "bandstop", "F1:F2", "a Butterworth band-stop filter from F1 to F2 Hz", "", {}, true}},
        {SHARED_FILTERS, {0, "notch", "F", "a second-order notch filter at F Hz", "", {}, true}},
        {SHARED_FILTERS, {0, "q", "Q", "the notch's quality factor", "30"}},
        {SHARED_FILTERS,
         {0, "order", "N", "the Butterworth filters' order, 1 to 10 (a band filter has 2N poles)",
          "4"}},
        {SHARED_FILTERS,
         {0, "zero-phase", "",
          "run the filters forward and back (no delay; the ends padded by odd extension)"}},
        {SHARED_FILTERS,
         {0,
          "derivative",
          "",
          "the derivative in units per second (central differences, one-sided at the ends)",
          "",
          {},
          true}},
        {SHARED_EXPR,
         {0, "expr", "EXPR",
          "a formula over the FILEs, named A, B, ... in order (values in their units, sample "
          "by sample over the samples all hold; equal sample periods): + - * / ^, abs sqrt exp "
          "log log10 sin cos tan min max, pi, e; the command works on its one recording, "
          "filtered after it"}},
        {SHARED_FILTERS,
         {0,
          "integral",
          "",
          "the running integral in units x s (trapezoids from 0)",
          "",
          {},
          true}},
    };
    return options;
}

std::vector<const Option*> sharedOptionsOnce() {
    std::vector<const Option*> options;
    for (const auto& entry : sharedOptions()) {
        // A later entry displaces an earlier one of the same long name and takes its own later
        // place. Of the two channel entries the program's help therefore shows the one that also
        // explains "all".
        std::erase_if(options, [&entry](const Option* o) {
            return std::string_view(o->longName) == entry.second.longName;
        });
        options.push_back(&entry.second);
    }
    return options;
}

std::vector<const Option*> optionsOf(const Command& command) {
    static const Option help{'h', "help", "", "show this help"};
    std::vector<const Option*> options;
    // The command's own options come first, so in parse they win over a shared one of the same
    // name.
    for (const Option& option : command.options)
        options.push_back(&option);
    for (const auto& [flag, option] : sharedOptions())
        if (command.shared & flag)
            options.push_back(&option);
    options.push_back(&help);
    return options;
}

const Command* commandNamed(const QString& name) {
    for (const Command* command : commandTable())
        if (name == QLatin1String(command->name))
            return command;
    return nullptr;
}

// Compares names, not addresses, so it finds an option whichever table entry it was parsed from,
// as with the two channel entries. It also tells an option given with an empty value from one not
// given.
bool Invocation::isSet(const char* longName) const {
    for (const Given& g : given)
        if (std::string_view(g.option->longName) == longName)
            return true;
    return false;
}

// A null string when the option was not given, and also for a flag, so ask isSet about flags. The
// last one wins if it was repeated; values keeps them all in order.
QString Invocation::value(const char* longName) const {
    QString found;
    for (const Given& g : given)
        if (std::string_view(g.option->longName) == longName)
            found = g.value;
    return found;
}

QStringList Invocation::values(const char* longName) const {
    QStringList found;
    for (const Given& g : given)
        if (std::string_view(g.option->longName) == longName)
            found << g.value;
    return found;
}

// For mistakes made after the command is known: it shows that command's usage, where the free
// function of the same name shows the program's. The returned 2 is the exit status to hand back.
int Invocation::usageError(const QString& why) const {
    err.putText("kelvane-cli " + std::string(command.name) + ": " + platform::displayText(why) +
                '\n');
    err.putText(usageLines(command));
    err.putText("Try 'kelvane-cli " + std::string(command.name) + " --help'\n");
    return 2;
}

// For failures other than wrong usage, so no usage is printed. The status is returned unchanged,
// which lets a caller report and leave in one statement.
int Invocation::fail(const QString& why, int status) const {
    err.putText("kelvane-cli: " + platform::displayText(why) + '\n');
    return status;
}

// Makes the final list of inputs: the operands first, then the names from the list file. nullopt
// means go on; a value is the exit status, with the message already written. Although const, it
// fills the object that expression points to, so all holders of that pointer see the operands.
std::optional<int> Invocation::gatherInputs(platform::InputNames& inputs) const {
    for (const QString& name : operands)
        inputs.add(name);
    QString why;
    // A null filesFrom means the option was not given. The test for no inputs comes after this, so
    // a list alone is enough, while an empty list without operands is an error.
    if (!filesFrom.isNull() && !platform::readNames(filesFrom, nul, inputs, why))
        return fail(why);
    if (inputs.empty())
        return usageError(QString::fromLatin1(command.name) +
                          QStringLiteral(" needs at least one FILE"));
    if (expression) {
        if (inputs.size() > analysis::MAX_OPERANDS)
            return usageError(QStringLiteral("--expr takes at most %1 FILEs (A to Z)")
                                  .arg(analysis::MAX_OPERANDS));
        analysis::ExpressionProblem problem;
        // The second check of the formula, now with the real number of FILEs. "A+C" passes in
        // readShared, which allows all the letters, but with two FILEs there is no C and it is
        // refused here.
        if (!analysis::Expression::compile(expression->text, inputs.size(), problem))
            return usageError(
                QStringLiteral("--expr: ") +
                QString::fromStdString(analysis::expressionProblemText(expression->text, problem)));
        expression->operands.clear();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            expression->operands.push_back(inputs[i]);
        // One job: the formula's recording, named by its first FILE.
        const QString first = inputs[0];
        // first is a copy because the list it came from is replaced here. With A-B over x.wav and
        // y.wav, the operands hold both names and inputs keeps only x.wav.
        inputs = platform::InputNames();
        inputs.add(first);
    }
    return std::nullopt;
}

bool Invocation::showsProgress() const {
    // Looks at standard error, not standard output, so progress still shows while the results go
    // to a pipe or a file.
    return !quiet && isatty(fileno(stderr));
}

QString outputName(const QString& name) {
    if (name == QLatin1String("-"))
        return name;
    // Any descriptor open on what standard output is open on (3>&1) is it.
    const int fd = platform::descriptorNamed(name);
    // Defines two zeroed records of the system's struct stat, not a new type.
    struct stat named {
    }, standard{};
    // Two descriptors are open on the same thing when device and inode both agree. After 3>&1 the
    // name /dev/fd/3 gives fd 3, which matches and becomes "-". If either fstat fails, the name is
    // returned as it was.
    if (fd == STDOUT_FILENO ||
        (fd >= 0 && ::fstat(fd, &named) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 &&
         named.st_dev == standard.st_dev && named.st_ino == standard.st_ino))
        return QStringLiteral("-");
    return name;
}

namespace {

// For mistakes made before a command is known, when there is no Invocation to ask for its usage.
int usageError(const QString& why) {
    err.putText("kelvane-cli: " + platform::displayText(why) + '\n');
    err.putText(programUsage());
    err.putText("Try 'kelvane-cli --help'\n");
    return 2;
}

// Ends the run: output that could not be written makes it fail, as in coreutils.
int finish(int status) {
    // A write error turns 0 or 1 into 1, while a status of 2 or more is kept as the graver result.
    // It is reported on err, which is still open.
    if (const int error = out.close()) {
        err.putText("kelvane-cli: write error: " + platform::systemError(error).toStdString() +
                    '\n');
        return status == 0 || status == 1 ? 1 : status;
    }
    return status;
}

// The arguments as the system gave them: names that are not UTF-8 stay reachable.
QStringList argumentsOf(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << platform::decodeName(argv[i]);
    return args;
}

// Qt's own notes (a missing runtime folder on a headless machine, and the like)
// are not the program's output; its failures are.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug, info and warning messages are dropped. After a fatal one Qt itself ends the program
    // once this handler returns.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        err.putText("kelvane-cli: " + message.toStdString() + '\n');
}

// Reads `args` (after the command's name) into `call`; false with the reason in
// `why` for an unknown option, a missing value or a value given to a flag.
bool parse(const QStringList& args, Invocation& call, QString& why) {
    // Goes through the arguments once, sorting them into call.given and call.operands, then checks
    // for repeats and for closed values. Whether a number or a frequency makes sense is left to
    // readShared. Nothing is undone on failure, so call is not to be used after false.
    const std::vector<const Option*> options = optionsOf(call.command);
    auto byLong = [&](QStringView name) -> const Option* {
        for (const Option* o : options)
            if (name == QLatin1String(o->longName))
                return o;
        return nullptr;
    };
    auto byShort = [&](QChar name) -> const Option* {
        for (const Option* o : options)
            if (o->shortName != 0 && name == QLatin1Char(o->shortName))
                return o;
        return nullptr;
    };
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto give = [&](const Option* o, const QString& value) {
            // The third field is the number of operands seen so far: in "a.wav --from 2 b.wav" it
            // is 1 for --from, which places the option between the FILEs.
            call.given.push_back({o, value, static_cast<int>(call.operands.size())});
        };
        // A lone "-" is an operand, as is everything after "--", so a FILE whose name starts with
        // a dash can still be given. Options and operands may otherwise be mixed.
        if (optionsEnd || arg == QLatin1String("-") || !arg.startsWith(u'-')) {
            call.operands << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype equals = arg.indexOf(u'=');
            // For "--from=2.5" the equals sign is at 6, so the name is the 4 characters from 2.
            // Only the first equals sign counts; later ones belong to the value. Without one, -1
            // takes the rest.
            const QStringView name = QStringView(arg).mid(2, equals < 0 ? -1 : equals - 2);
            const Option* o = byLong(name);
            if (!o) {
                why = QStringLiteral("unknown option --") + name.toString();
                return false;
            }
            if (!o->takesValue()) {
                // "--force=" is refused too, although nothing follows the sign.
                if (equals >= 0) {
                    why =
                        QStringLiteral("--") + name.toString() + QStringLiteral(" takes no value");
                    return false;
                }
                give(o, QString());
            } else if (equals >= 0) {
                give(o, arg.mid(equals + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is the value whatever it looks like, so that "--from -1"
                // works. It also means that "--output --force" names a file "--force".
                give(o, args[++i]);
            } else {
                why = QStringLiteral("--") + name.toString() + QStringLiteral(" needs a value");
                return false;
            }
        } else {
            // -fq, -m 64, -m64, -m=64
            for (qsizetype at = 1; at < arg.size(); ++at) {
                const Option* o = byShort(arg[at]);
                if (!o) {
                    why = QStringLiteral("unknown option -") + arg[at];
                    return false;
                }
                // A flag leaves the rest of the cluster to be read: "-fo out" sets force, then
                // gives "out" to output.
                if (!o->takesValue()) {
                    give(o, QString());
                    continue;
                }
                if (at + 1 < arg.size()) {
                    // One equals sign after the letter is skipped: "-m=64" and "-m64" both give
                    // "64", and "-o==x" gives "=x".
                    give(o, arg.mid(arg[at + 1] == u'=' ? at + 2 : at + 1));
                } else if (i + 1 < args.size()) {
                    give(o, args[++i]);
                } else {
                    why = QStringLiteral("-") + arg[at] + QStringLiteral(" needs a value");
                    return false;
                }
                // The value has used up the rest of the argument, so its characters must not be
                // read as further options.
                break;
            }
        }
    }
    // Flags count as well, so "-f --force" is refused. After this, value has just one answer for
    // each option that is not repeatable.
    for (const Option* o : options) {
        if (o->repeatable)
            continue;
        int count = 0;
        for (const Given& g : call.given)
            count += g.option == o;
        if (count > 1) {
            why = QStringLiteral("--") + QLatin1String(o->longName) +
                  QStringLiteral(" is given more than once");
            return false;
        }
    }
    for (const Given& g : call.given)
        if (!g.option->values.empty()) {
            bool known = false;
            QStringList names;
            for (const char* v : g.option->values) {
                // The match is exact, including case. The names are gathered along the way for the
                // message.
                known = known || g.value == QLatin1String(v);
                names << QLatin1String(v);
            }
            if (!known) {
                why = QStringLiteral("--") + QLatin1String(g.option->longName) +
                      QStringLiteral(" takes ") + names.join(QStringLiteral(", "));
                return false;
            }
        }
    return true;
}

// A number option's value; false when it is not one.
template <typename T>
bool numberOption(const Invocation& call, const char* name, std::optional<T>& value) {
    // Not given is no error: true comes back and value stays empty. When false comes back value
    // may hold a 0 from the failed conversion, so callers must test the result first.
    if (!call.isSet(name))
        return true;
    bool ok = false;
    if constexpr (std::is_floating_point_v<T>)
        value = call.value(name).toDouble(&ok);
    else
        value = call.value(name).toLongLong(&ok);
    return ok && (!std::is_floating_point_v<T> || std::isfinite(static_cast<double>(*value)));
}

// The filters in the order given into call.filters; an exit status where a
// request is wrong whatever the recording (a frequency not above 0 or not a
// number, an order outside 1 to 10, a band's edges out of order, Q not above 0).
std::optional<int> readFilters(Invocation& call) {
    using analysis::FilterKind;
    const struct {
        const char* name;
        FilterKind kind;
    } kinds[] = {{"lowpass", FilterKind::LowPass},   {"highpass", FilterKind::HighPass},
                 {"bandpass", FilterKind::BandPass}, {"bandstop", FilterKind::BandStop},
                 {"notch", FilterKind::Notch},       {"derivative", FilterKind::Derivative},
                 {"integral", FilterKind::Integral}};
    std::optional<long long> order;
    std::optional<double> q;
    // --order and --q are read before the steps are built, because one value serves all steps,
    // wherever it stands among the arguments.
    if (!numberOption(call, "order", order) ||
        (order && (*order < analysis::MIN_FILTER_ORDER || *order > analysis::MAX_FILTER_ORDER)))
        return call.usageError(QStringLiteral("--order takes a whole number from 1 to 10"));
    if (!numberOption(call, "q", q) || (q && !(*q > 0)))
        return call.usageError(QStringLiteral("--q takes a number above 0"));
    bool butterworth = false, notch = false;
    // Walks the options as they were given, because filters do not commute in general: "--highpass
    // 1 --derivative" and the reverse make different lists. Options that are not filters are
    // passed over.
    for (const Given& g : call.given) {
        const std::string_view name = g.option->longName;
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const auto& k) { return name == k.name; });
        if (kind == std::end(kinds))
            continue;
        analysis::FilterStep step;
        step.kind = kind->kind;
        // The range was checked above, so the value fits an int.
        step.order = static_cast<int>(order.value_or(analysis::DEFAULT_FILTER_ORDER));
        step.q = q.value_or(analysis::DEFAULT_NOTCH_Q);
        step.zeroPhase = call.isSet("zero-phase");
        const QString option = QStringLiteral("--") + QLatin1String(kind->name);
        if (step.kind == FilterKind::BandPass || step.kind == FilterKind::BandStop) {
            const QStringList edges = g.value.split(u':');
            bool lowOk = false, highOk = false;
            // "1:50" gives low 1 and high 50. With one part or three, both flags stay false and
            // the message below is given. Only the form is checked here; the values go to
            // problemOf.
            if (edges.size() == 2) {
                step.low = edges[0].toDouble(&lowOk);
                step.high = edges[1].toDouble(&highOk);
            }
            if (!lowOk || !highOk)
                return call.usageError(option +
                                       QStringLiteral(" takes two frequencies in Hz, F1:F2"));
        } else if (step.designed()) {
            bool ok = false;
            step.low = g.value.toDouble(&ok);
            if (!ok)
                return call.usageError(option + QStringLiteral(" takes a frequency in Hz"));
        }
        // Whatever the sample rate: the highest there is.
        if (const auto why = analysis::problemOf(step, std::numeric_limits<double>::max()))
            return call.usageError(option + QStringLiteral(": ") + QString::fromStdString(*why));
        // Remembers which kinds were asked for. The checks on --order, --q and --zero-phase need
        // this and must wait until the loop has seen every option, since "--order 2 --lowpass 50"
        // is as good as the reverse.
        butterworth = butterworth || (step.designed() && step.kind != FilterKind::Notch);
        notch = notch || step.kind == FilterKind::Notch;
        call.filters.push_back(step);
    }
    if (order && !butterworth)
        return call.usageError(
            QStringLiteral("--order goes with --lowpass, --highpass, --bandpass or --bandstop"));
    if (q && !notch)
        return call.usageError(QStringLiteral("--q goes with --notch"));
    // A derivative or an integral alone does not count as a filter here.
    if (call.isSet("zero-phase") && !butterworth && !notch)
        return call.usageError(QStringLiteral("--zero-phase goes with a filter"));
    return std::nullopt;
}

// The shared options' values; an exit status where one is wrong.
std::optional<int> readShared(Invocation& call) {
    if (call.isSet("output")) {
        call.output = call.value("output");
        // An empty name is refused because an empty output stands for no --output at all.
        if (call.output.isEmpty())
            return call.usageError(QStringLiteral("--output needs a file name"));
    }
    call.force = call.isSet("force");
    call.quiet = call.isSet("quiet");
    if (call.isSet("jobs")) {
        bool ok = false;
        call.jobs = call.value("jobs").toInt(&ok);
        // toInt also fails on fractions and on numbers too big for an int, so these get the same
        // message as 0 or a negative count.
        if (!ok || call.jobs < 1)
            return call.usageError(QStringLiteral("--jobs takes a whole number of at least 1"));
    }
    if (call.isSet("files-from"))
        call.filesFrom = call.value("files-from");
    call.nul = call.isSet("null");
    if (call.nul && call.filesFrom.isNull())
        return call.usageError(QStringLiteral("--null goes with --files-from"));
    analysis::SpanRequest& span = call.span;
    // Fills only the ends that were given; one end alone is accepted. The ends are not compared
    // with each other here.
    if (!numberOption(call, "from", span.from) || !numberOption(call, "to", span.to))
        return call.usageError(QStringLiteral("--from and --to take seconds"));
    if (!numberOption(call, "first", span.first) || !numberOption(call, "last", span.last))
        return call.usageError(QStringLiteral("--first and --last take sample indices"));
    // "--from 2 --last 100" is refused, since one end would be a time and the other an index.
    if (span.byTime() && (span.first || span.last))
        return call.usageError(QStringLiteral("--from/--to and --first/--last do not mix"));
    if (const auto status = readFilters(call))
        return status;
    if (call.isSet("expr")) {
        // Its names are checked once the FILEs are known (gatherInputs).
        const std::string text = call.value("expr").toStdString();
        analysis::ExpressionProblem problem;
        // Compiled with the highest number of operands, so that a mistake in the formula shows
        // before any list of FILEs is read. The compiled result is not kept; the text is, and
        // gatherInputs adds the operands to it.
        if (!analysis::Expression::compile(text, analysis::MAX_OPERANDS, problem))
            return call.usageError(
                QStringLiteral("--expr: ") +
                QString::fromStdString(analysis::expressionProblemText(text, problem)));
        call.expression = std::make_shared<analysis::ExpressionInput>();
        call.expression->text = text;
    }
    if (call.isSet("channel")) {
        const QString given = call.value("channel");
        const bool all = (call.command.shared & SHARED_CHANNELS) != 0;
        // toInt takes "+2" and " 2 " as 2, so the sign and the blanks are refused separately. 0 is
        // refused as well, although ALL_CHANNELS has that value, so every channel can be had only
        // by the word "all", and only where the command carries SHARED_CHANNELS.
        bool ok = false;
        call.channel = given.toInt(&ok);
        if (all && given == QLatin1String("all"))
            call.channel = ALL_CHANNELS;
        else if (!ok || call.channel < 1 || given.startsWith(u'+') || given.trimmed() != given)
            return call.usageError(all ? QStringLiteral("--channel takes a channel number from 1, "
                                                        "or all")
                                       : QStringLiteral("--channel takes a channel number from 1"));
    }
    // Must follow the reading of --channel, whose result it moves. With "--expr A-B --channel 2"
    // channel 2 is read from each FILE, and the command then works on channel 1 of the result.
    if (call.expression) {
        if (call.channel == ALL_CHANNELS)
            return call.usageError(
                QStringLiteral("--expr takes one channel of each FILE, not all"));
        // The operands give that channel; the formula's recording has one.
        call.expression->channel = call.channel;
        call.channel = 1;
    }
    return std::nullopt;
}

int run(int& argc, char* argv[]) {
    // Installed before anything else, so that Qt's messages go through the filter from the start.
    qInstallMessageHandler(qtMessages);
    QStringList args = argumentsOf(argc, argv);
    // Drops the program's name, which argumentsOf keeps as the first entry.
    args.removeFirst();
    if (args.isEmpty())
        return usageError(QStringLiteral("missing command"));
    const QString first = args.takeFirst();
    // Arguments after --help or --version in this place are ignored, so "--help find" shows the
    // program's help.
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        out.putText(programHelp());
        return 0;
    }
    if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
        out.putText(versionText());
        return 0;
    }
    if (first == QLatin1String("help")) {
        if (args.isEmpty()) {
            out.putText(programHelp());
            return 0;
        }
        const Command* command = commandNamed(args.first());
        if (!command || args.size() > 1)
            return usageError(QStringLiteral("help takes the name of a command"));
        out.putText(commandHelp(*command));
        return 0;
    }
    // Must come before the test for a leading dash, which would report --manual and the completion
    // options as unknown.
    if (const auto generated = generatedText(first, args)) {
        out.putText(*generated);
        return 0;
    }
    if (first.startsWith(u'-'))
        return usageError(QStringLiteral("unknown option ") + first +
                          QStringLiteral(" before the command"));
    const Command* command = commandNamed(first);
    if (!command)
        return usageError(QStringLiteral("unknown command: ") + first);

    // call refers to the command and to the shared streams, and its lists start empty. parse fills
    // in the options and operands, then readShared the typed values.
    Invocation call{*command, {}, {}, argc, argv, out, err};
    QString why;
    if (!parse(args, call, why))
        return call.usageError(why);
    // Comes after parse and before readShared: "find --from x --help" still shows the help, but an
    // unknown option beside --help is an error.
    if (call.isSet("help")) {
        out.putText(commandHelp(*command));
        return 0;
    }
    if (const auto status = readShared(call))
        return *status;
    // The operands have not been checked so far; a command that reads FILEs calls gatherInputs
    // itself.
    return command->run(call);
}

} // namespace

} // namespace kelvane::cli

int main(int argc, char* argv[]) {
    using namespace kelvane::cli;
    // A command makes and frees a recording's values (a few hundred kilobytes
    // to a few megabytes) for every file: keep such blocks in the heap for the
    // next file, rather than mapping and zeroing fresh pages each time. Bigger
    // blocks are still mapped, and no more than 16 MB is kept unused.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Setting these limits by hand also stops glibc from adjusting them as the program runs, so
    // they stay at 4 MB and 16 MB.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    // finish wraps run as a whole, so that each way out of it, the help texts included, has its
    // output closed and checked.
    return finish(run(argc, argv));
}
