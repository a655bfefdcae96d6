// The command line of the Kelvane program: Kelvane [FILE],
// Kelvane --archive [--db CATALOGUE] [FOLDER].
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TForm1;

namespace kelvane {

inline constexpr const char* DESKTOP_ID = "org.kelvane.Kelvane";

struct StartOptions {
    QString file;         // empty: none; with `archive`, a folder to add to the catalogue
    bool archive = false; // open the archive window
    QString db;           // the catalogue it shows; empty: the user's
};

// Parses the program's arguments (the first is the program). On --help or
// --version, or a usage error, prints what it must and returns the exit code
// to end with; otherwise fills `options`.
std::optional<int> parseStart(const QStringList& arguments, StartOptions& options);

// The arguments less Qt's own options (-platform NAME, -style NAME, -reverse,
// ...), which QApplication takes.
QStringList withoutQtOptions(const QStringList& arguments);

// Opens the FILE of the command line in `form`: a session in the waveform
// window, else a recording read as Read would.
void openStartFile(TForm1& form, const QString& file);

// Starts the application: the window, reading FILE when one is given.
int startApplication(int& argc, char* argv[]);

} // namespace kelvane
