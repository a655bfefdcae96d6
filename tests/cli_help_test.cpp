// kelvane-cli's help, usage errors, completion, manual and progress, run as a
// process as a user or a shell meets them.
#include "support/cli_runner.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// Every option of any command.
const QStringList ALL_OPTIONS = {
    "--multiplier", "--output",      "--force",   "--jobs",   "--files-from", "--null",
    "--from",       "--to",          "--first",   "--last",   "--quiet",      "--size",
    "--format",     "--overlay",     "--offset",  "--window", "--peaks",      "--speed",
    "--no-header",  "--spectrogram", "--channel", "--values", "--expr"};

// BATCH and SPAN must stay above COMMANDS: objects at namespace scope in one file are built in the
// order they are defined, and COMMANDS adds these lists together while it is built. The catalog
// entry spells out its four options because it takes neither --output nor --force.
const QStringList BATCH = {"--output", "--force", "--jobs", "--files-from", "--null", "--quiet"};
const QStringList SPAN = {"--from", "--to", "--first", "--last"};

struct CommandCase {
    const char* name;
    // Checked in both directions: an option listed here has to appear in the command's help, and
    // one of ALL_OPTIONS left out here has to be absent from that help and refused. A new option
    // therefore needs an entry in ALL_OPTIONS as well as here.
    QStringList takes;
};

const std::vector<CommandCase> COMMANDS = {
    {"list", {}},
    {"convert", BATCH + SPAN + QStringList{"--multiplier", "--channel"}},
    {"plot",
     BATCH + QStringList{"--size", "--format", "--overlay", "--offset", "--channel", "--expr"}},
    {"export", BATCH + SPAN + QStringList{"--format", "--values", "--channel", "--expr"}},
    {"measure", BATCH + SPAN + QStringList{"--format", "--no-header", "--channel", "--expr"}},
    {"check", BATCH + QStringList{"--format", "--channel"}},
    {"spectrum", BATCH + SPAN +
                     QStringList{"--window", "--size", "--format", "--peaks", "--spectrogram",
                                 "--channel", "--expr"}},
    {"diff", {"--format", "--channel"}},
    {"play", SPAN + QStringList{"--speed", "--multiplier", "--channel"}},
    {"report", BATCH + QStringList{"--channel", "--expr"}},
    {"catalog", {"--jobs", "--files-from", "--null", "--quiet"}},
};

// Finds an option as a whole word, so that a longer word starting with the same letters does not
// count. "[--quiet]", ",--output=FILE" and "--size " match; "--formats" does not match --format.
// The option is escaped to be taken literally by the pattern.
bool names(const QString& text, const QString& option) {
    return text.contains(QRegularExpression("(^|[\\s\\[,|])" + QRegularExpression::escape(option) +
                                            "([\\s=\\]]|$)"));
}

// Holds the help texts and the option parser against the COMMANDS table. Help is asked for once
// per command, then one more process is started for each option the command does not take.
TEST(CliHelp, EachCommandShowsItsOwnOptionsAndRefusesOthersWithItsUsageOnly) {
    for (const CommandCase& c : COMMANDS) {
        SCOPED_TRACE(c.name);
        const Outcome help = cli({c.name, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.startsWith(QString("Usage: kelvane-cli ") + c.name + " "))
            << help.out.toStdString();
        for (const char* part : {"\nOptions:\n", "\nExit status:\n", "\nExamples:\n"})
            EXPECT_TRUE(help.out.contains(part)) << part;
        // Compares the whole text, so the checks on help.out below hold for both ways of asking.
        EXPECT_EQ(cli({"help", c.name}).out, help.out) << "help CMD and CMD --help agree";
        // Each form of the command in the usage names the shared options it takes.
        for (const QString& form : help.out.section("\n\n", 0, 0).split("\n  or:"))
            EXPECT_EQ(names(form, "--quiet"), c.takes.contains("--quiet")) << form.toStdString();
        // One pass serves both halves: the option is looked up in the help, then, if the command
        // does not take it, given to the command to see it refused.
        for (const QString& option : ALL_OPTIONS) {
            EXPECT_EQ(names(help.out, option), c.takes.contains(option)) << option.toStdString();
            if (c.takes.contains(option))
                continue;
            // Refused: the command named, its usage alone, where to look.
            const Outcome refused = cli({c.name, option, "x.owf"});
            EXPECT_EQ(refused.exitCode, 2) << option.toStdString();
            // The usage goes to standard error, so a script that reads the output gets nothing to
            // mistake for a result.
            EXPECT_EQ(refused.out, "");
            EXPECT_TRUE(refused.err.startsWith(QString("kelvane-cli ") + c.name +
                                               ": unknown option " + option + "\nUsage: "))
                << refused.err.toStdString();
            EXPECT_TRUE(refused.err.endsWith(QString("Try 'kelvane-cli ") + c.name + " --help'\n"));
            EXPECT_FALSE(refused.err.contains("Commands:")) << "not the whole help";
        }
    }
}

TEST(CliHelp, TheProgramsHelpListsTheCommandsAndUsageErrorsPointToHelp) {
    const Outcome help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each on a line of its own: a summary that fits, no continuation line.
    for (const CommandCase& c : COMMANDS)
        EXPECT_TRUE(help.out.contains(
            QRegularExpression(QString("\n  ") + c.name + " +\\w[^\n]*\n(?! {12})")))
            << c.name;
    // The general help has to name these shared options too, although they are not taken by every
    // command.
    for (const char* shared : {"--output", "--force", "--jobs", "--files-from", "--quiet"})
        EXPECT_TRUE(names(help.out, shared)) << shared;
    EXPECT_EQ(cli({"help"}).out, help.out);

    struct Case {
        QStringList args;
        QString err; // the first line
    };
    // Covers a missing value for a short and a long option, a value outside a closed set, a value
    // given to a switch, a repeated option and two unknown commands. The last two messages start
    // with "kelvane-cli:" alone, as there is no valid command to name.
    for (const Case& c : std::vector<Case>{
             {{"convert", "-m"}, "kelvane-cli convert: -m needs a value"},
             {{"spectrum", "--window"}, "kelvane-cli spectrum: --window needs a value"},
             {{"spectrum", "--window", "kaiser", "x.owf"},
              "kelvane-cli spectrum: --window takes hann, hamming, blackman-harris, flattop, "
              "rectangular"},
             {{"export", "--force=yes", "x.owf"}, "kelvane-cli export: --force takes no value"},
             {{"export", "--format", "csv", "--format", "json", "x.owf"},
              "kelvane-cli export: --format is given more than once"},
             {{"help", "dance"}, "kelvane-cli: help takes the name of a command"},
             {{"dance"}, "kelvane-cli: unknown command: dance"},
         }) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // Compares the first line exactly; the usage that follows is checked loosely, so rewording
        // it does not break these cases.
        EXPECT_EQ(run.err.section('\n', 0, 0), c.err);
        EXPECT_TRUE(run.err.contains("\nUsage: kelvane-cli "));
        // The common ending of "Try 'kelvane-cli --help'" and "Try 'kelvane-cli convert --help'",
        // so it fits errors with and without a command.
        EXPECT_TRUE(run.err.endsWith("--help'\n")) << run.err.toStdString();
    }
}

// Runs `script` in an interactive bash (as a user's shell) in `folder`, with
// COMPLETION naming the bash completion the build made.
Outcome interactiveBash(const QString& script, const QString& folder) {
    QProcessEnvironment extra;
    extra.insert("COMPLETION", QStringLiteral(KELVANE_BASH_COMPLETION));
    // The folder of the built program goes first, so a script that calls kelvane-cli by name gets
    // this build before an installed one.
    extra.insert("PATH", QFileInfo(QStringLiteral(KELVANE_CLI)).absolutePath() + ":" +
                             qEnvironmentVariable("PATH"));
    // --norc and --noprofile keep the startup files of whoever runs the tests from changing
    // completion; -i makes the shell interactive all the same.
    return test::runProcess("/bin/bash", {"--norc", "--noprofile", "-i", "-c", script}, extra,
                            folder);
}

// Calls the completion function directly, without a terminal. All the cases go into one script
// that prints a line for each, and the lines are then matched to the cases by position.
TEST(CliCompletion, BashCompletesCommandsOptionsClosedValuesAndRecordings) {
    test::Scratch dir;
    // The names matter here, not the contents: an upper-case suffix, names with spaces, and two
    // files that must not be offered where a recording is wanted.
    for (const char* name : {"a.owf", "B.WAV", "notes.txt", "with space.owf", "my notes.csv"})
        dir.write(name, "x");
    QDir(dir.path(".")).mkdir("sub");
    struct Case {
        // Pasted into the script as shell text, so quotes are read by bash: '' stands for an empty
        // word, as after a space and a Tab.
        QString words; // the last one is completed
        QStringList offered;
    };
    // The offers are listed in byte order, as the script sorts them: "B.WAV" before "a.owf", and
    // "16" before "2". An empty list means that nothing may be offered.
    const std::vector<Case> cases = {
        {"me", {"measure"}},
        {"help sp", {"spectrum"}},
        {"measure --fo", {"--force", "--format"}},
        {"plot --o", {"--offset", "--order", "--output", "--overlay"}},
        {"spectrum --window ''", {"blackman-harris", "flattop", "hamming", "hann", "rectangular"}},
        {"measure --format ''", {"csv", "json", "text"}},
        {"convert -m ''", {"1", "16", "2", "32", "4", "64", "8"}},
        {"export --format ''", {"csv", "json", "npy"}},
        {"measure --channel ''", {"all"}},
        {"find --channel a", {"all"}},
        {"spectrum --channel ''", {}},
        {"list -", {"--help", "-h"}},
        {"plot ''", {"B.WAV", "a.owf", "sub", "with space.owf"}},
        {"export -o n", {"notes.txt"}},
        {"export -o my", {"my notes.csv"}},
        {"report --files-from my", {"my notes.csv"}},
        {"spectrum --size ''", {}},
        // --format=VALUE, which bash splits at '='.
        {"measure --format =", {"csv", "json", "text"}},
        {"measure --format = j", {"json"}},
        // The catalogue is a file of any name; so are those to merge.
        {"catalog --db n", {"notes.txt"}},
        {"catalog ''", {"B.WAV", "a.owf", "sub", "with space.owf"}},
        {"catalog --merge ''",
         {"B.WAV", "a.owf", "my notes.csv", "notes.txt", "sub", "with space.owf"}},
        {"catalog --db a.owf --merge a.owf n", {"notes.txt"}},
        {"check --mask ''", {"B.WAV", "a.owf", "sub", "with space.owf"}},
        {"check --limits n", {"notes.txt"}},
        {"check --format j", {"json", "junit"}},
    };
    // offered() sets what bash sets before it calls a completion function. For "measure --fo", $#
    // is 2, so COMP_WORDS[2] is "--fo", the word to complete, and "measure" is passed as the word
    // before it. The replies are joined by tabs because file names may hold spaces. With no reply
    // printf still prints an empty line, which keeps one line for each case. The function's name
    // is read from the registration, and exit 9 tells a failed source from other errors.
    QString script = "source \"$COMPLETION\" || exit 9\n"
                     "complete -p kelvane-cli\n"
                     "function=$(complete -p kelvane-cli | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')\n"
                     "offered() {\n"
                     "    COMP_WORDS=(kelvane-cli \"$@\")\n"
                     "    COMP_CWORD=$#\n"
                     "    COMPREPLY=()\n"
                     "    \"$function\" kelvane-cli \"${COMP_WORDS[COMP_CWORD]}\" "
                     "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                     "    printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd '\\t'\n"
                     "}\n";
    for (const Case& c : cases)
        script += "offered " + c.words + "\n";
    const Outcome run = interactiveBash(script, dir.path("."));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n');
    // One line for the registration and one empty string after the last newline make the 2. A
    // stray line would shift the results against their cases, so the test stops here before it
    // indexes them.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(cases.size()) + 2) << run.out.toStdString();
    EXPECT_EQ(lines[0], "complete -F _kelvane_cli kelvane-cli");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString line = lines[static_cast<qsizetype>(i) + 1];
        // Splitting an empty line would give a list of one empty string, which is not equal to the
        // empty list of a case that offers nothing.
        EXPECT_EQ(line.isEmpty() ? QStringList{} : line.split(u'\t'), cases[i].offered)
            << cases[i].words.toStdString();
    }
}

TEST(CliCompletion, TabsOnATerminalCompleteACommandLine) {
    // Readline itself on a pseudo-terminal: "me", "--form" and "j" completed,
    // also after "--format=", the line run by a stand-in that prints its arguments.
    test::Scratch dir;
    // The outer bash prints five lines into script, which feeds them as typed keys to an inner
    // bash on a pseudo-terminal. The inner printf calls turn \t into real Tab characters.
    // $COMPLETION stands in single quotes, so the inner shell expands it, from the environment it
    // inherits. The function named kelvane-cli takes precedence over the program in PATH.
    const Outcome run = interactiveBash("printf '%s\\n' 'source \"$COMPLETION\"' "
                                        "'kelvane-cli() { printf \"ARGS:%s.\\\\n\" \"$*\"; }' "
                                        "\"$(printf 'kelvane-cli me\\t--form\\tj\\t')\" "
                                        "\"$(printf 'kelvane-cli me\\t--format=j\\t')\" exit | "
                                        "script -qec 'bash --norc --noprofile -i' /dev/null",
                                        dir.path("."));
    // The output also holds prompts and echoed keys, hence contains. The echoed definition reads
    // "ARGS:%s", so it cannot pass for a result, and the full stop shows that json is the end of
    // the last argument.
    EXPECT_TRUE(run.out.contains("ARGS:measure --format json.")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("ARGS:measure --format=json.")) << run.out.toStdString();
}

// compinit scans fpath and fills _comps, which maps a command to its completion function. -f skips
// startup files, -D writes no dump file and -u keeps compinit from asking about folder
// permissions. The last command, zsh -n, parses the file without running it, and its status is the
// one tested.
TEST(CliCompletion, ZshFindsTheCompletionAndReadsIt) {
    const Outcome run =
        test::runProcess("/usr/bin/zsh",
                         {"-f", "-c",
                          "fpath=(\"$DIR\" $fpath); autoload -U compinit; compinit -u -D; "
                          "print -r -- ${_comps[kelvane-cli]}; zsh -n \"$DIR/_kelvane-cli\""},
                         [] {
                             QProcessEnvironment extra;
                             extra.insert("DIR", QStringLiteral(KELVANE_ZSH_COMPLETIONS));
                             return extra;
                         }());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "_kelvane-cli\n");
    EXPECT_EQ(run.err, "");
}

TEST(CliManual, RendersWithoutWarningsWithASectionForEachCommand) {
    const Outcome run = test::runProcess("/bin/sh", {"-c", "man --warnings -l \"$MANUAL\""}, [] {
        QProcessEnvironment extra;
        extra.insert("MANUAL", QStringLiteral(KELVANE_CLI_MANUAL));
        // A fixed width, a UTF-8 locale and cat as pager make the text independent of the terminal
        // and settings of whoever runs the test.
        extra.insert("MANWIDTH", "80");
        extra.insert("LC_ALL", "C.UTF-8");
        extra.insert("MANPAGER", "cat");
        return extra;
    }());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "") << "no warnings from groff";
    for (const CommandCase& c : COMMANDS) {
        // The newlines on both sides demand a heading alone on its line, not a mention within a
        // paragraph.
        EXPECT_TRUE(run.out.contains(QString("\nCOMMAND ") + c.name + "\n")) << c.name;
        // The command's summary as its help gives it.
        const QString summary = cli({c.name, "--help"}).out.section("\n\n", 1, 1);
        // man wraps and indents the summary differently from the help, so both are reduced to
        // words with single spaces before they are compared.
        EXPECT_TRUE(run.out.simplified().contains(summary.simplified())) << summary.toStdString();
    }
}

} // namespace
