/*
 * Takes the program from its raw arguments to the running event loop. The arguments are decoded,
 * stripped of Qt's own options and parsed under a temporary QCoreApplication; help, version and
 * usage errors end there with an exit code. Otherwise the real QApplication gets the untouched
 * argc and argv, the main form is shown, and the file or archive asked for is opened from the
 * event loop.
 */
#include "window/start.h"

#include "platform/file_names.h"
#include "window/unit1.h"
#include "window/waveform/session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace kelvane {

namespace {

// Help and version are declared as ordinary options, so that parsing merely records them and
// parseStart() decides what to print and return.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Lists OWF waveform recordings and WAV files, converts recordings to WAV and shows "
        "their waveforms."));
    parser.addOption({{"h", "help"}, QStringLiteral("Show this help.")});
    parser.addOption({{"v", "version"}, QStringLiteral("Show the version.")});
    parser.addOption({QStringLiteral("archive"),
                      QStringLiteral("Open the archive window; FILE is then a folder to add.")});
    parser.addOption({QStringLiteral("db"),
                      QStringLiteral("The catalogue the archive window shows (with --archive)."),
                      QStringLiteral("CATALOGUE")});
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("An OWF or WAV file to read at once, or a session (FILE.kelvane) to open "
                       "in the waveform window."),
        QStringLiteral("[FILE]"));
}

} // namespace

// Keeps Qt's options from being reported as unknown by the parser. For example, "kelvane -style
// fusion a.wav" leaves "kelvane a.wav".
QStringList withoutQtOptions(const QStringList& arguments) {
    // Qt's own options, as QGuiApplication and QApplication take them (with one
    // dash or two, the value next or after '=').
    static const QStringList withValue = {"platform",
                                          "platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "qwindowgeometry",
                                          "geometry",
                                          "qwindowtitle",
                                          "title",
                                          "qwindowicon",
                                          "icon",
                                          "display",
                                          "session",
                                          "style",
                                          "stylesheet",
                                          "name",
                                          "visual",
                                          "qmljsdebugger"};
    static const QStringList alone = {"reverse", "widgetcount", "nograb",
                                      "dograb",  "sync",        "testability"};
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The first argument is the program's name, which the parser expects, so it stays whatever
        // it looks like.
        if (i == 0 || !argument.startsWith('-') || argument == QLatin1String("--")) {
            rest << argument;
            if (argument == QLatin1String("--")) // what follows is files
                rest << arguments.mid(i + 1);
            if (argument == QLatin1String("--"))
                break;
            continue;
        }
        // "--style=fusion" loses its dashes, then is cut at the '=' to "style" for the lookup.
        QString option = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = option.indexOf('=');
        const bool valueAttached = equals >= 0;
        if (valueAttached)
            option.truncate(equals);
        if (withValue.contains(option)) {
            // Skips the next argument too; when the option came last, this merely ends the loop.
            if (!valueAttached)
                ++i; // the value
            continue;
        }
        // These take no value, so "-sync=1" is not recognised and goes on to the parser.
        if (alone.contains(option) && !valueAttached)
            continue;
        // Anything else is kept, so that a mistyped option still ends in a usage error.
        rest << argument;
    }
    return rest;
}

// Returns an exit code when the program should end now, 0 after help or version and 2 for a usage
// error, or nothing when it should go on with `options` filled in.
std::optional<int> parseStart(const QStringList& arguments, StartOptions& options) {
    QCommandLineParser parser;
    describe(parser);
    const bool parsed = parser.parse(arguments);
    // Tested before the files are counted, so "--help a b" prints the help and returns 0.
    if (parsed && parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parsed && parser.isSet(QStringLiteral("version"))) {
        std::printf("Kelvane %s\n", KELVANE_VERSION);
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (!parsed || files.size() > 1) {
        std::fprintf(stderr, "Kelvane: %s\n%s",
                     parsed ? "one FILE at the most" : qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        return 2;
    }
    // Gives an empty string when no file was named.
    options.file = files.value(0);
    options.db = parser.value(QStringLiteral("db"));
    // A catalogue named is one to show.
    options.archive = parser.isSet(QStringLiteral("archive")) || !options.db.isEmpty();
    return std::nullopt;
}

void openStartFile(TForm1& form, const QString& file) {
    if (session::isSessionName(file))
        form.openSession(file);
    else
        form.openFile(file);
}

// argc comes by reference because QApplication keeps that reference, and it must stay valid as
// long as the application object does.
int startApplication(int& argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << platform::decodeName(argv[i]);
    StartOptions options;
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    // Settings are kept under the program's own name, not "Unknown Organization".
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kelvane.org"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));
    {
        // The arguments are settled before there is a display to connect to, so
        // that --help, --version and usage errors work anywhere.
        int count = 1;
        char name[] = "Kelvane"; // the usage line names the program, not its path
        // Declared before `plain`, so that the name and the array outlive the object that refers
        // to them.
        char* names[] = {name, nullptr};
        // Gone at the end of this block: only one application object may exist at a time, and
        // QApplication follows.
        const QCoreApplication plain(count, names);
        // Qt's own options are QApplication's, below.
        if (const auto done = parseStart(withoutQtOptions(arguments), options))
            return *done;
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.kelvane.Kelvane.svg")));
    // Created after `app` and so destroyed before it, as widgets need a living application.
    TForm1 Form1;
    Form1.show();
    // With the archive, the file argument goes to openArchive() instead of being opened in the
    // form. The zero timer defers the opening until exec() runs; the captured references stay
    // valid, since both objects live until exec() has returned.
    if (options.archive)
        QTimer::singleShot(0, &Form1,
                           [&Form1, &options] { Form1.openArchive(options.file, options.db); });
    else if (!options.file.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1, &options] { openStartFile(Form1, options.file); });
    return app.exec();
}

} // namespace kelvane
