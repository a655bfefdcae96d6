/*
 * Turns the declarations in Command and Option into the usage and help texts, returned as strings
 * for the caller to print. The text flows through wrap, which breaks it at WIDTH; optionLines sets
 * the names and explanations of options in two columns, and usageLines, programHelp and
 * commandHelp join such blocks under their headings. Nothing here keeps state between calls, and
 * the option tables are only read. generatedText stands apart: it picks the completion script or
 * manual page that a build option names.
 */
#include "cli/help.h"

#include "cli/completion.h"

#include <QStringList>

#include <algorithm>
#include <cctype>

#include <string_view>

namespace kelvane::cli {

namespace {

constexpr std::size_t WIDTH = 79;

// `text` wrapped at WIDTH, each line indented by `indent` spaces but the first,
// which starts at column `column`.
std::string wrap(std::string_view text, std::size_t indent, std::size_t column) {
    // The result has no final newline, so callers add their own. Runs of spaces survive, because
    // the second space yields an empty word that still gets its separator.
    std::string result;
    std::size_t at = column;
    bool lineStart = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            result += '\n' + std::string(indent, ' ');
            at = indent;
            lineStart = true;
            ++i;
            continue;
        }
        std::size_t end = text.find_first_of(" \n", i);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(i, end - i);
        // The 1 is the space before the word: at column 70 an 8-letter word ends at exactly 79 and
        // stays, a 9-letter one moves down. A word wider than the line is put whole on its own
        // line, since lineStart skips this test.
        if (!lineStart && at + 1 + word.size() > WIDTH) {
            result += '\n' + std::string(indent, ' ');
            at = indent;
            lineStart = true;
        }
        if (!lineStart) {
            result += ' ';
            ++at;
        }
        result += word;
        at += word.size();
        lineStart = false;
        // Skips the one space that ended the word, but leaves a newline in place for the branch
        // above to turn into a break with its indent.
        i = end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
    return result;
}

// "-m, --multiplier N" or "    --size WxH".
std::string optionName(const Option& option) {
    // Four spaces are as wide as "-m, ", so long names line up whether or not there is a short
    // one.
    std::string name = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    name += std::string("--") + option.longName;
    if (option.takesValue())
        name += std::string(" ") + option.valueName;
    return name;
}

// The option's help with its closed values and default.
std::string optionText(const Option& option) {
    std::string text = option.help;
    if (!option.values.empty()) {
        text += " (";
        // Three values read "a, b or c". A single value takes the first case, so it gets no "or".
        for (std::size_t i = 0; i < option.values.size(); ++i)
            text += (i == 0                          ? ""
                     : i + 1 == option.values.size() ? " or "
                                                     : ", ") +
                    std::string(option.values[i]);
        text += ")";
    }
    // An empty defaultText means no default to show. The pointer is read directly, so a
    // declaration must not leave it null.
    if (*option.defaultText != 0)
        text += std::string("; default: ") + option.defaultText;
    return text;
}

std::string optionLines(const std::vector<const Option*>& options) {
    constexpr std::size_t COLUMN = 24;
    std::string lines;
    for (const Option* option : options) {
        std::string name = "  " + optionName(*option);
        // At least two spaces must part name and text. "  -o, --output OUT" is 18 wide and gets 6
        // spaces; "      --files-from LIST" is 23, so its text starts on the next line at column
        // 24.
        if (name.size() + 2 > COLUMN)
            name += '\n' + std::string(COLUMN, ' ');
        else
            name += std::string(COLUMN - name.size(), ' ');
        lines += name + wrap(optionText(*option), COLUMN, COLUMN) + '\n';
    }
    return lines;
}

std::vector<const Option*> sharedOf(const Command& command) {
    std::vector<const Option*> options;
    // One flag may stand for several options, as SHARED_SPAN does for four. The pointers stay good
    // because the table is static.
    for (const auto& [flag, option] : sharedOptions())
        if (command.shared & flag)
            options.push_back(&option);
    return options;
}

} // namespace

std::string usageLines(const Command& command) {
    std::string lines;
    std::string_view usage = command.usage;
    bool first = true;
    while (true) {
        // The loop tests for the end only after writing a line, so an empty usage still gives
        // "Usage: kelvane-cli NAME".
        const std::size_t end = usage.find('\n');
        const std::string start =
            std::string(first ? "Usage: " : "  or:  ") + "kelvane-cli " + command.name;
        // Broken only between the groups, never inside [...].
        std::string line(usage.substr(0, end));
        int depth = 0;
        for (char& c : line) {
            // In "[--from S] FILE" the space before S is at depth 1 and becomes \x01, which wrap
            // does not break at; the one after the bracket is at depth 0 and stays a possible
            // break.
            depth += c == '[' ? 1 : c == ']' ? -1 : 0;
            if (c == ' ' && depth > 0)
                c = '\x01';
        }
        // Continuation lines are indented to the column just after the command's name. The marks
        // must turn back into spaces only after this call.
        line = wrap(line, start.size() + 1, start.size() + 1);
        std::replace(line.begin(), line.end(), '\x01', ' ');
        lines += start + (usage.empty() ? "" : " ") + line + '\n';
        first = false;
        if (end == std::string_view::npos)
            break;
        usage.remove_prefix(end + 1);
    }
    return lines;
}

std::string programUsage() {
    std::string lines = "Usage: kelvane-cli COMMAND [OPTION]... [FILE]...\n"
                        "  or:  kelvane-cli help COMMAND\n"
                        "  or:  kelvane-cli --help | --version\n";
    return lines;
}

std::string programHelp() {
    std::string text = programUsage();
    text += "\nLists, converts, plots, exports, measures and analyses OWF waveform recordings\n"
            "and WAV files.\n\nCommands:\n";
    for (const Command* command : commandTable()) {
        std::string name = std::string("  ") + command->name;
        name += std::string(name.size() < 12 ? 12 - name.size() : 1, ' ');
        text += name + wrap(command->summary, 12, 12) + '\n';
    }
    text += "\nOptions that several commands share (kelvane-cli help COMMAND says which):\n";
    text += optionLines(sharedOptionsOnce());
    // run accepts --version only in place of a command, so it is in no shared table and is
    // described here.
    static const Option help{'h', "help", "", "show this help, or with a COMMAND its help"};
    static const Option version{'v', "version", "",
                                "show the version of the program and its libraries"};
    text += optionLines({&help, &version});
    text += "\nExit status:\n"
            "  0  every file done\n"
            "  1  some file failed, or the output could not be written\n"
            "  2  usage error\n"
            "\nkelvane-cli help COMMAND shows a command's options, output and examples.\n";
    return text;
}

std::string commandHelp(const Command& command) {
    std::string text = usageLines(command);
    std::string summary = command.summary;
    // toupper is undefined for a negative char, hence the cast to unsigned char. The full stop is
    // added below, so a summary must not bring its own.
    if (!summary.empty())
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    text += '\n' + wrap(summary, 0, 0) + ".\n";
    if (*command.description != 0)
        text += '\n' + wrap(command.description, 0, 0) + '\n';
    std::vector<const Option*> own;
    for (const Option& option : command.options)
        own.push_back(&option);
    const std::vector<const Option*> shared = sharedOf(command);
    static const Option help{'h', "help", "", "show this help"};
    // The same options in the same order as optionsOf gives them to parse: the command's own, the
    // shared ones, then help.
    text += "\nOptions:\n" + optionLines(own) + optionLines(shared) + optionLines({&help});
    if (*command.output != 0)
        text += "\nOutput:\n  " + wrap(command.output, 2, 2) + '\n';
    if (*command.exitStatus != 0) {
        text += "\nExit status:\n";
        std::string_view status = command.exitStatus;
        while (!status.empty()) {
            const std::size_t end = status.find('\n');
            const std::string_view line = status.substr(0, end);
            // Each line is a code, a space and its meaning. Without a space the whole line is the
            // code and the meaning is empty. The code is padded to 3 between two gaps of 2, which
            // puts the text at column 7.
            const std::size_t space = std::min(line.find(' '), line.size());
            std::string code(line.substr(0, space));
            code.resize(std::max<std::size_t>(code.size(), 3), ' ');
            text += "  " + code + "  " + wrap(line.substr(std::min(space + 1, line.size())), 7, 7) +
                    '\n';
            if (end == std::string_view::npos)
                break;
            status.remove_prefix(end + 1);
        }
    }
    if (!command.examples.empty()) {
        text += "\nExamples:\n";
        for (const char* example : command.examples)
            text += std::string("  ") + example + '\n';
    }
    return text;
}

std::optional<std::string> generatedText(const QString& option, const QStringList& args) {
    // With further arguments the option is not taken, and run goes on to report it as unknown
    // before the command.
    if (!args.isEmpty())
        return std::nullopt;
    if (option == QLatin1String("--bash-completion"))
        return bashCompletion();
    if (option == QLatin1String("--zsh-completion"))
        return zshCompletion();
    if (option == QLatin1String("--manual"))
        return manualPage();
    return std::nullopt;
}

} // namespace kelvane::cli
