#include "platform/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace kelvane::platform {

namespace {

// "Description|pattern" becomes Qt's "Description (pattern)".
QString qtFilter(const QString& filter) {
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    return filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + u')';
}

class StandardDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFile(QWidget* parent, const FileDialogOptions& options) override {
        QFileDialog dialog(parent);
        const bool save = options.kind == FileDialogKind::Save;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The window asks its own question before replacing a file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!options.filter.isEmpty())
            dialog.setNameFilter(qtFilter(options.filter));
        if (!options.defaultExt.isEmpty())
            dialog.setDefaultSuffix(options.defaultExt.startsWith(u'.') ? options.defaultExt.mid(1)
                                                                        : options.defaultExt);
        const QFileInfo proposed(options.fileName);
        if (proposed.isAbsolute())
            dialog.setDirectory(proposed.absolutePath());
        else if (!options.initialDir.isEmpty())
            dialog.setDirectory(options.initialDir);
        if (!options.fileName.isEmpty())
            dialog.selectFile(proposed.fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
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
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

    bool reportFailure(QWidget* parent, const QString& text) override {
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("Kelvane"),
            text + QStringLiteral("\n\nPress OK to carry on, or Cancel to end the program."),
            QMessageBox::Ok | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }
};

} // namespace

Dialogs& standardDialogs() {
    static StandardDialogs dialogs;
    return dialogs;
}

FileDialog::FileDialog(Dialogs& dialogs, QWidget* parent, FileDialogKind kind)
    : dialogs_(dialogs), parent_(parent) {
    options.kind = kind;
}

bool FileDialog::Execute() {
    auto chosen = dialogs_.chooseFile(parent_, options);
    if (!chosen)
        return false;
    options.fileName = *chosen;
    return true;
}

} // namespace kelvane::platform
