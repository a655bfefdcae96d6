// The manual page of kelvane-cli, made from the commands' declarations (the
// same text as the help): the build writes it with `kelvane-cli --manual`.
#include "cli/completion.h"

#include <cctype>
#include <string_view>

namespace kelvane::cli {

namespace {

// Text for roff: backslashes escaped, hyphens as such, a line that would start
// with a control character made plain.
std::string roff(std::string_view text) {
    // The result is built one character at a time, and lineStart remembers whether the next
    // character opens an input line. It starts as true, so the first character of the text counts
    // as a line start even where the caller puts the result in the middle of a line.
    std::string result;
    bool lineStart = true;
    for (const char c : text) {
        // A dot or apostrophe in the first column would be read as a roff request and its line
        // would vanish from the page. The escape put before it prints nothing: ".5 s" becomes
        // "\&.5 s" and shows as ".5 s".
        if (lineStart && (c == '.' || c == '\''))
            result += "\\&";
        if (c == '\\')
            result += "\\e";
        else if (c == '-')
            result += "\\-";
        else
            result += c;
        lineStart = c == '\n';
    }
    return result;
}

// The tag line must stay one line, since .TP takes the line after it as the tag and what follows
// as the indented text. For 'h' and "help" the tag is "\fB\-h\fR, \fB\-\-help\fR".
std::string optionItem(const Option& option) {
    std::string item = ".TP\n";
    if (option.shortName != 0)
        item += std::string("\\fB\\-") + option.shortName + "\\fR, ";
    item += "\\fB\\-\\-" + roff(option.longName) + "\\fR";
    if (option.takesValue())
        item += std::string(" \\fI") + roff(option.valueName) + "\\fR";
    item += '\n' + roff(option.help);
    if (!option.values.empty()) {
        item += " (";
        // The separator goes before each value but the first: text, csv, json gives "text, csv or
        // json". With two values the second is also the last, so it gets " or " and no comma.
        for (std::size_t i = 0; i < option.values.size(); ++i)
            item += (i == 0                          ? ""
                     : i + 1 == option.values.size() ? " or "
                                                     : ", ") +
                    roff(option.values[i]);
        item += ")";
    }
    // Only the first character is looked at, so defaultText has to point to a string, if only an
    // empty one; an empty one leaves the default out.
    if (*option.defaultText != 0)
        item += "; default: " + roff(option.defaultText);
    // The full stop is added here, after the values and the default, so help texts are declared
    // without one.
    return item + ".\n";
}

// Each line of an exit status text as a tagged paragraph: "0 every file done".
std::string statusItems(std::string_view text) {
    // .PD 0 takes away the blank space between the tagged paragraphs, and the .PD at the end
    // brings the usual distance back for the rest of the page.
    std::string items = ".PD 0\n";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The first space parts the tag from its text: "2 usage error" gives the tag "2" and the
        // text "usage error". A line without a space becomes a tag with an empty text.
        const std::size_t space = line.find(' ');
        items += ".TP\n.B " + roff(line.substr(0, space)) + '\n' +
                 roff(space == std::string_view::npos ? "" : line.substr(space + 1)) + '\n';
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return items + ".PD\n";
}

} // namespace

// Fixed roff text is written here already escaped, while strings from the command table pass
// through roff() first; passing the result through again would escape its backslashes twice. Each
// macro needs a line of its own, so every piece added has to end in a newline before the next
// macro starts.
std::string manualPage() {
    std::string page = ".TH KELVANE\\-CLI 1 \"\" \"kelvane\\-cli " + roff(KELVANE_VERSION) +
                       "\" \"User Commands\"\n"
                       ".nh\n"
                       ".SH NAME\n"
                       "kelvane\\-cli \\- list, convert, plot, export, measure and analyse OWF "
                       "waveform recordings and WAV files\n"
                       ".SH SYNOPSIS\n"
                       ".B kelvane\\-cli\n"
                       ".I COMMAND\n"
                       "[\\fIOPTION\\fR]... [\\fIFILE\\fR]...\n"
                       ".br\n"
                       ".B kelvane\\-cli help\n"
                       ".I COMMAND\n"
                       ".br\n"
                       ".B kelvane\\-cli\n"
                       "\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
                       ".SH DESCRIPTION\n"
                       ".B kelvane\\-cli\n"
                       "reads OWF waveform recordings and WAV files with the same code as the "
                       "Kelvane window. Each command has its own options, shown by\n"
                       ".B kelvane\\-cli help\n"
                       ".IR COMMAND ;\n"
                       "the options that several commands share are listed under OPTIONS.\n";
    for (const Command* command : commandTable()) {
        page += std::string(".SH \"") + "COMMAND " + roff(command->name) + "\"\n";
        // A line for each form of the usage.
        std::string_view usage = command->usage;
        // The test is at the end of the loop so that an empty usage still gives one line with the
        // command's name. Forms are parted by newlines in the usage string, and .br keeps each on
        // its own line of the page.
        while (true) {
            const std::size_t end = usage.find('\n');
            page += "\\fBkelvane\\-cli " + roff(command->name) + "\\fR " +
                    roff(usage.substr(0, end)) + '\n';
            if (end == std::string_view::npos)
                break;
            page += ".br\n";
            usage.remove_prefix(end + 1);
        }
        std::string summary = roff(command->summary);
        // toupper is undefined for negative values other than EOF, which a plain char can hold for
        // a non-ASCII byte, hence the cast to unsigned char.
        if (!summary.empty())
            summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        page += ".PP\n" + summary + ".\n";
        if (*command->description != 0)
            page += roff(command->description) + '\n';
        for (const Option& option : command->options)
            page += optionItem(option);
        std::string shared;
        // The command's shared member is a set of bits, tested against the flag of each entry.
        // Only the names are given here, the short one where there is one; their help comes once
        // for the whole page under OPTIONS.
        for (const auto& [flag, option] : sharedOptions())
            if (command->shared & flag)
                shared +=
                    std::string(shared.empty() ? "" : ", ") +
                    (option.shortName != 0 ? std::string("\\fB\\-") + option.shortName + "\\fR"
                                           : "\\fB\\-\\-" + roff(option.longName) + "\\fR");
        if (!shared.empty())
            page += ".PP\nAlso takes the shared options " + shared + ".\n";
        if (*command->output != 0)
            page += ".PP\n.I Output:\n" + roff(command->output) + '\n';
        if (*command->exitStatus != 0)
            page += ".PP\n.I Exit status:\n" + statusItems(command->exitStatus);
        if (!command->examples.empty()) {
            // .nf stops roff from joining the examples into one paragraph, and .RS indents them.
            // Both stay in force until .fi and .RE below, so the pairs must be kept together.
            page += ".PP\n.I Examples:\n.PP\n.RS\n.nf\n";
            for (const char* example : command->examples)
                page += roff(example) + '\n';
            page += ".fi\n.RE\n";
        }
    }
    page += ".SH OPTIONS\n";
    for (const Option* option : sharedOptionsOnce())
        page += optionItem(*option);
    page += optionItem({'h', "help", "", "show the help, or with a command its help"});
    page += optionItem(
        {'v', "version", "", "show the version of the program and of the libraries it runs with"});
    // statusItems splits this text at its newlines into three tagged items, in the same form as
    // the exit status of each command.
    page += ".SH \"EXIT STATUS\"\n" +
            statusItems("0 every file done\n1 some file failed, or the output could not be "
                        "written\n2 usage error") +
            ".SH \"SEE ALSO\"\n"
            ".BR Kelvane (1)\n";
    return page;
}

} // namespace kelvane::cli
