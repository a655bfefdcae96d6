/*
 * Puts the window's questions to the user through Qt's file dialogs and message boxes, and turns
 * the answers into optionals, lists and booleans. File dialogs get their mode first, then the
 * shared set-up of filters, suffix, folder and name. Choosing a file to write builds on the
 * abstract interface alone, so it works the same with any implementation: it asks for a name,
 * refuses protected files, then asks before replacing an existing one.
 */
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace kelvane::platform {

namespace {

// "Description|pattern" becomes Qt's "Description (pattern)", several joined by ";;".
QString qtFilter(const QString& filters) {
    // Splitting at the double bar comes first, so a single bar left in an entry parts description
    // from pattern: "Wave|*.wav||All|*" gives "Wave (*.wav);;All (*)". An entry without a bar
    // passes unchanged.
    QStringList out;
    for (const QString& filter : filters.split(QStringLiteral("||"))) {
        const qsizetype bar = filter.indexOf(u'|');
        out << (bar < 0 ? filter
                        : filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + u')');
    }
    return out.join(QStringLiteral(";;"));
}

// A file dialog with the options' folder, name, filters and extension.
void setUp(QFileDialog& dialog, const FileDialogOptions& options) {
    if (!options.filter.isEmpty())
        dialog.setNameFilters(qtFilter(options.filter).split(QStringLiteral(";;")));
    // ".wav" and "wav" both end up as the suffix "wav".
    if (!options.defaultExt.isEmpty())
        dialog.setDefaultSuffix(options.defaultExt.startsWith(u'.') ? options.defaultExt.mid(1)
                                                                    : options.defaultExt);
    // An absolute proposed name outranks `initialDir`: "/data/a.wav" opens /data with a.wav
    // selected. Of a relative name just the last part is used, and the folder comes from
    // `initialDir`, or from Qt's default when that is empty.
    const QFileInfo proposed(options.fileName);
    if (proposed.isAbsolute())
        dialog.setDirectory(proposed.absolutePath());
    else if (!options.initialDir.isEmpty())
        dialog.setDirectory(options.initialDir);
    if (!options.fileName.isEmpty())
        dialog.selectFile(proposed.fileName());
}

class StandardDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFile(QWidget* parent, const FileDialogOptions& options) override {
        QFileDialog dialog(parent, options.title); // the title stays through the set-up
        const bool save = options.kind == FileDialogKind::Save;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The window asks its own question before replacing a file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        setUp(dialog, options);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    }

    // `options.kind` has no say here: the dialog opens existing files even when the options say
    // Save.
    QStringList chooseFiles(QWidget* parent, const FileDialogOptions& options) override {
        QFileDialog dialog(parent, options.title); // the title stays through the set-up
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        setUp(dialog, options);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        QStringList names;
        for (const QString& name : dialog.selectedFiles())
            names << QDir::toNativeSeparators(name);
        return names;
    }

    std::optional<QString> chooseFolder(QWidget* parent, const QString& title) override {
        const QString folder = QFileDialog::getExistingDirectory(parent, title);
        // Qt reports a cancelled folder dialog as a null string, which becomes nullopt here.
        if (folder.isEmpty())
            return std::nullopt;
        return QDir::toNativeSeparators(folder);
    }

    void showError(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                        parent);
        box.exec();
    }

    bool confirm(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text,
                        QMessageBox::Ok | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Ok);
        // Escape and closing the box count as Cancel, so dismissing the question gives false.
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

    bool reportFailure(QWidget* parent, const QString& text) override {
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("Kelvane"),
            text + QStringLiteral("\n\nPress OK to carry on, or Cancel to end the program."),
            QMessageBox::Ok | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Ok);
        // Dismissing the box with Escape is Cancel as well, which the caller takes as the wish to
        // end the program.
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }
};

} // namespace

Dialogs& standardDialogs() {
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // reference.
    static StandardDialogs dialogs;
    return dialogs;
}

// `dialogs` is held by reference and must outlive this object.
FileDialog::FileDialog(Dialogs& dialogs, QWidget* parent, FileDialogKind kind)
    : dialogs_(dialogs), parent_(parent) {
    options.kind = kind;
}

// A cancelled dialog leaves `options` untouched. A chosen name replaces the proposal, so the next
// run starts in that file's folder with it selected.
bool FileDialog::Execute() {
    auto chosen = dialogs_.chooseFile(parent_, options);
    if (!chosen)
        return false;
    options.fileName = *chosen;
    return true;
}

std::optional<QString> chooseFileToWrite(Dialogs& dialogs, QWidget* parent,
                                         const FileDialogOptions& options,
                                         const QStringList& kept) {
    const auto name = dialogs.chooseFile(parent, options);
    if (!name || name->isEmpty())
        return std::nullopt;
    const QFileInfo chosen(*name);
    for (const QString& path : kept) {
        const QFileInfo other(path);
        // The canonical paths catch a kept file reached through a symbolic link. They are compared
        // only when the chosen file exists, because a missing file's canonical path is empty and
        // two missing files would otherwise match.
        if (chosen == other ||
            (chosen.exists() && chosen.canonicalFilePath() == other.canonicalFilePath())) {
            dialogs.showError(parent, *name + QStringLiteral(" is a recording open in this window: "
                                                             "choose another name"));
            // A kept file ends the attempt before any overwrite question, so the user cannot
            // confirm it away.
            return std::nullopt;
        }
    }
    // A name that does not exist yet is accepted without a question.
    if (chosen.exists() && !dialogs.confirm(parent, *name + QStringLiteral(" exists. Overwrite?")))
        return std::nullopt;
    return name;
}

} // namespace kelvane::platform
