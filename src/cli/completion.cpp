// The shell completions of kelvane-cli, made from the commands' declarations:
// the build writes them with `kelvane-cli --bash-completion` and
// `kelvane-cli --zsh-completion`, and the package installs them.
#include "cli/completion.h"

#include <string_view>

namespace kelvane::cli {

namespace {

// Options whose value is a file name of any kind.
bool takesFileName(const Option& option) {
    // A string_view makes == compare the characters; two const char* would compare addresses.
    const std::string_view name = option.longName;
    return name == "output" || name == "files-from" || name == "db" || name == "limits" ||
           name == "baseline";
}

// Options whose value is a recording.
bool takesRecording(const Option& option) {
    return std::string_view(option.longName) == "mask";
}

// Flags after which the operands are files of any name (catalogues), not recordings.
bool makesOperandsFiles(const Option& option) {
    return std::string_view(option.longName) == "merge";
}

// The separator fits the place of use: " " gives "-m --multiplier" for a word list, " | " gives
// "-m | --multiplier" for a case pattern. Without a short name only the long form is returned.
std::string names(const Option& option, const char* separator) {
    std::string text;
    if (option.shortName != 0)
        text += std::string("-") + option.shortName + separator;
    return text + "--" + option.longName;
}

// Text inside a zsh single-quoted word and an _arguments explanation.
std::string zshText(std::string_view text) {
    // A quote cannot be escaped inside single quotes, so it closes the word, adds an escaped quote
    // and opens the word again. Brackets, colons and backslashes have a meaning in an _arguments
    // spec and get a backslash.
    std::string result;
    for (const char c : text) {
        if (c == '\'')
            result += "'\\''";
        else if (c == '[' || c == ']' || c == ':' || c == '\\')
            result += std::string("\\") + c;
        else
            result += c;
    }
    return result;
}

// The first clause of an option's help, for a one-line description.
std::string_view shortHelp(std::string_view help) {
    // With neither character present, find_first_of() gives npos and substr() keeps the whole
    // text. "Size (in pixels)" is cut to "Size " and the loop then drops the space. The result
    // points into `help`, which must outlive it.
    const std::size_t end = help.find_first_of(";(");
    std::string_view text = help.substr(0, end);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string bashCompletion() {
    // The fixed head of the script. For --format=png the words are "--format", "=" and "png", so
    // with the cursor on "png" the previous word is "=" and the option is found two words back.
    // With the cursor right after "=", the current word is "=" itself and counts as empty, and the
    // previous word is already the option.
    std::string script =
        "# bash completion for kelvane-cli, made by kelvane-cli --bash-completion\n"
        "\n"
        "# The recordings (OWF and WAV files, whatever the case of the extension)\n"
        "# and folders whose names start with $1.\n"
        "_kelvane_cli_recordings()\n"
        "{\n"
        "    local name\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    while IFS= read -r name; do\n"
        "        if [[ -d $name ]]; then\n"
        "            COMPREPLY+=(\"$name\")\n"
        "        else\n"
        "            case ${name,,} in\n"
        "            *.owf | *.wav) COMPREPLY+=(\"$name\") ;;\n"
        "            esac\n"
        "        fi\n"
        "    done < <(compgen -f -- \"$1\")\n"
        "}\n"
        "\n"
        "_kelvane_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
        "    local IFS=$' \\t\\n' options name files=\n"
        "    COMPREPLY=()\n"
        "    # --format=VALUE: bash splits the word at '='.\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur=\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then\n"
        "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
        "    fi\n"
        "    if ((COMP_CWORD == 1)); then\n"
        "        COMPREPLY=($(compgen -W 'help";
    // Each name carries a leading space, so the list can follow the word "help" directly in the
    // script; the `help` arm drops the first space with substr(1), which relies on the table
    // having at least one command.
    std::string commands;
    for (const Command* command : commandTable())
        commands += std::string(" ") + command->name;
    script += commands +
              " --help --version' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    case ${COMP_WORDS[1]} in\n"
              "    help)\n"
              "        ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W '" +
              commands.substr(1) +
              "' -- \"$cur\"))\n"
              "        return\n"
              "        ;;\n";
    // One arm for each command. Its inner case looks at the previous word: if that is an option
    // awaiting a value, the arm completes the value and returns; otherwise control falls through
    // to the option list and the common tail.
    for (const Command* command : commandTable()) {
        script += std::string("    ") + command->name + ")\n        case $prev in\n";
        std::string all;
        for (const Option* option : optionsOf(*command)) {
            all += (all.empty() ? "" : " ") + names(*option, " ");
            // A flag goes into the word list but gets no pattern, since the word after it is an
            // ordinary option or operand.
            if (!option->takesValue())
                continue;
            script += "        " + names(*option, " | ") + ")\n";
            // A closed set of values goes before the merely suggested ones, and either goes before
            // file names.
            if (!option->values.empty() || !option->offered.empty()) {
                std::string values;
                for (const char* v : option->values.empty() ? option->offered : option->values)
                    values += (values.empty() ? "" : " ") + std::string(v);
                script += "            COMPREPLY=($(compgen -W '" + values + "' -- \"$cur\"))\n";
            } else if (takesFileName(*option)) {
                script += "            compopt -o filenames 2>/dev/null\n"
                          "            while IFS= read -r name; do COMPREPLY+=(\"$name\"); done "
                          "< <(compgen -f -- \"$cur\")\n";
            } else if (takesRecording(*option)) {
                script += "            _kelvane_cli_recordings \"$cur\"\n";
            }
            // Returns even when nothing was offered, so that an option with a free value, such as
            // a number, does not have recordings suggested for it.
            script += "            return\n            ;;\n";
        }
        script += "        esac\n";
        // Looks through the words after the command name and before the cursor, so the flag
        // changes the operands only once it has been typed ahead of them. It stands after the
        // inner case because it concerns operands, not an option's value.
        for (const Option* option : optionsOf(*command))
            if (makesOperandsFiles(*option))
                script += "        for name in \"${COMP_WORDS[@]:2:COMP_CWORD-2}\"; do\n"
                          "            [[ $name == --" +
                          std::string(option->longName) +
                          " ]] && files=any\n"
                          "        done\n";
        // Only stores the names; the tail completes them when the current word starts with a dash.
        script += "        options='" + all + "'\n        ;;\n";
    }
    // The tail shared by the commands: options for a word with a dash, files of any name where the
    // loop above set `files`, recordings otherwise. An unknown command returns before it.
    script += "    *) return ;;\n"
              "    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    if [[ $files == any ]]; then\n"
              "        compopt -o filenames 2>/dev/null\n"
              "        while IFS= read -r name; do COMPREPLY+=(\"$name\"); done "
              "< <(compgen -f -- \"$cur\")\n"
              "        return\n"
              "    fi\n"
              "    _kelvane_cli_recordings \"$cur\"\n"
              "}\n"
              "complete -F _kelvane_cli kelvane-cli\n";
    return script;
}

std::string zshCompletion() {
    std::string script = "#compdef kelvane-cli\n"
                         "# zsh completion for kelvane-cli, made by kelvane-cli --zsh-completion\n"
                         "\n"
                         "_kelvane_cli() {\n"
                         "  local -a commands\n"
                         "  commands=(\n";
    // _describe splits each entry at its first unescaped colon into name and description, so a
    // colon in the summary has to be escaped.
    for (const Command* command : commandTable())
        script += std::string("    '") + command->name + ':' + zshText(command->summary) + "'\n";
    // Dropping the program's name from `words` and lowering CURRENT to match makes the command's
    // name the first word, which is how _arguments expects to find a command line.
    script += "  )\n"
              "  if (( CURRENT == 2 )); then\n"
              "    _describe -t commands 'kelvane-cli command' commands\n"
              "    compadd -- help --help --version\n"
              "    return\n"
              "  fi\n"
              "  local command=${words[2]}\n"
              "  shift words\n"
              "  (( CURRENT-- ))\n"
              "  local recordings='*:recording:_files -g \"*.(#i)(owf|wav)(-.)\"'\n"
              "  case $command in\n"
              "  help)\n"
              "    (( CURRENT == 2 )) && _describe -t commands 'kelvane-cli command' commands\n"
              "    ;;\n";
    for (const Command* command : commandTable()) {
        // The operand spec is the shared `recordings` variable unless an option below switches it
        // to a local one.
        std::string operands = "\"$recordings\"";
        script += std::string("  ") + command->name + ")\n";
        for (const Option* option : optionsOf(*command)) {
            if (makesOperandsFiles(*option)) {
                // The (I) subscript gives the index of the last matching word, or 0 for none, so
                // the test holds only when the flag is on the line. It is written ahead of
                // _arguments, which reads the variable.
                script += std::string("    local operands=$recordings\n"
                                      "    (( ${words[(I)--") +
                          option->longName + "]} )) && operands='*:file:_files'\n";
                operands = "\"$operands\"";
            }
        }
        script += "    _arguments -s -S \\\n";
        for (const Option* option : optionsOf(*command)) {
            // A leading "*" lets an option be offered again. Otherwise the parentheses list both
            // of its forms, so that giving -m also stops --multiplier from being offered.
            const std::string exclusive =
                option->repeatable ? "*"
                : option->shortName != 0
                    ? std::string("(-") + option->shortName + " --" + option->longName + ")"
                    : std::string("(--") + option->longName + ")";
            const std::string description = "[" + zshText(shortHelp(option->help)) + "]";
            std::string value;
            if (option->takesValue()) {
                // The value part is ":name:action". For convert's multiplier it becomes ":N:(1 2 4
                // 8 16 32 64)".
                value = std::string(":") + zshText(option->valueName) + ":";
                const auto& words = option->values.empty() ? option->offered : option->values;
                if (!words.empty()) {
                    value += "(";
                    for (std::size_t i = 0; i < words.size(); ++i)
                        value += (i == 0 ? "" : " ") + std::string(words[i]);
                    value += ")";
                } else if (takesFileName(*option)) {
                    value += "_files";
                } else if (takesRecording(*option)) {
                    value += "_files -g \"*.(#i)(owf|wav)(-.)\"";
                } else {
                    // A lone space as the action makes zsh show the value's name without offering
                    // matches.
                    value += " ";
                }
            }
            // -m64 or -m 64; --size=WxH or --size WxH.
            auto spec = [&](const std::string& name, const char* joined) {
                // Puts the spec together in one single-quoted word, as in '(-m
                // --multiplier)-m+[ADC multiplier]:N:(1 2 4 8 16 32 64)'. A flag has neither the
                // joining sign nor a value part.
                return "'" + exclusive + name + (option->takesValue() ? joined : "") + description +
                       value + "'";
            };
            script += "      ";
            if (option->shortName != 0)
                script += spec(std::string("-") + option->shortName, "+") + " ";
            // The backslash continues the _arguments call on the next line; the operand spec
            // written after the loop has none and ends it.
            script += spec(std::string("--") + option->longName, "=") + " \\\n";
        }
        script += "      " + operands + "\n    ;;\n";
    }
    // zsh autoloads the file as the body of the function, so the first completion has to call the
    // function that it has just defined.
    script += "  esac\n"
              "}\n"
              "\n"
              "_kelvane_cli \"$@\"\n";
    return script;
}

} // namespace kelvane::cli
