// The dialogs the window uses. The window talks to them through `Dialogs`, so
// that tests can put scripted answers where a user would click.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kelvane::platform {

enum class FileDialogKind { Open, Save };

// The settings of a standard file dialog and the name it holds.
struct FileDialogOptions {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;      // what the dialog does: "Save Session", "Open Recordings"
    QString filter;     // "Description|pattern", several joined by "||"; empty for none
    QString defaultExt; // ".wav", appended to a name typed without one
    QString fileName;   // proposed name, and the chosen one afterwards
    QString initialDir; // where the dialog opens when fileName names no folder
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a file dialog; the chosen name, or nullopt when it was cancelled.
    virtual std::optional<QString> chooseFile(QWidget* parent,
                                              const FileDialogOptions& options) = 0;
    // An Open dialog that takes several files; their names, none when cancelled.
    virtual QStringList chooseFiles(QWidget* parent, const FileDialogOptions& options) {
        const auto name = chooseFile(parent, options);
        return name && !name->isEmpty() ? QStringList{*name} : QStringList{};
    }
    // A folder dialog titled `title`; the folder chosen, or nullopt when it was cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title) = 0;
    // An error dialog titled "Error" with one OK button.
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // A confirmation titled "Confirmation" with OK (default) and Cancel; true for OK.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // The report of an unexpected failure: true to carry on (OK), false to end the program.
    virtual bool reportFailure(QWidget* parent, const QString& text) = 0;
};

// The real dialogs, on Qt's standard widgets.
Dialogs& standardDialogs();

// A Save dialog whose answer replaces no file unasked: nullopt when cancelled,
// when the name is one of `kept` (files that must not be replaced, such as the
// recordings open in the window; said in an error), or when the file exists
// and replacing it is not confirmed.
std::optional<QString> chooseFileToWrite(Dialogs& dialogs, QWidget* parent,
                                         const FileDialogOptions& options,
                                         const QStringList& kept = {});

// A file dialog of the window: its settings and the name it holds between runs.
class FileDialog {
public:
    FileDialog(Dialogs& dialogs, QWidget* parent, FileDialogKind kind);
    // Shows the dialog; true when a name was chosen, which FileName() then holds.
    bool Execute();
    FileDialogOptions options;
    const QString& FileName() const { return options.fileName; }

private:
    Dialogs& dialogs_;
    QWidget* parent_;
};

} // namespace kelvane::platform
