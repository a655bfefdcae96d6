// The real message dialogs: titles, buttons, and what Escape and the close box answer.
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using kelvane::platform::standardDialogs;

// Holds copies of what the box showed, so the tests can check it after the box is gone.
struct Seen {
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;
};

// Looks at the message box that `show` opens, then acts on it.
Seen whileShown(const std::function<void()>& show, const std::function<void(QMessageBox*)>& act) {
    Seen seen;
    // The dialog blocks inside show(), so the look at it is queued beforehand and runs from the
    // dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box";
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        // The "&" that marks a shortcut key is removed from each label, and the labels are sorted
        // because the button order differs between desktop styles.
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text().remove(u'&');
        seen.buttons.sort();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text().remove(u'&');
        // This has to close the box; otherwise show() would not return.
        act(box);
    });
    show();
    return seen;
}

void pressEscape(QMessageBox* box) {
    QTest::keyClick(box, Qt::Key_Escape);
}
void closeBox(QMessageBox* box) {
    box->close();
}
void pressOk(QMessageBox* box) {
    // Goes through the button itself, so the dialog sees an ordinary click.
    box->button(QMessageBox::Ok)->click();
}

TEST(MessageDialogs, ErrorIsTitledErrorWithOneOkButton) {
    const Seen seen =
        whileShown([] { standardDialogs().showError(nullptr, "x is Wrong File Type"); }, pressOk);
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.text, "x is Wrong File Type");
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
}

// The answer starts as false, so the true expected after OK has to come from the dialog.
TEST(MessageDialogs, ConfirmationOffersOkByDefaultAndCancel) {
    bool answer = false;
    const Seen seen = whileShown(
        [&] { answer = standardDialogs().confirm(nullptr, "a.wav exists. Overwrite?"); }, pressOk);
    EXPECT_EQ(seen.title, "Confirmation");
    EXPECT_EQ(seen.text, "a.wav exists. Overwrite?");
    EXPECT_EQ(seen.buttons, QStringList({"Cancel", "OK"}));
    EXPECT_EQ(seen.defaultButton, "OK");
    EXPECT_TRUE(answer);

    for (auto act : {pressEscape, closeBox}) {
        // Set to true before each round, so that a false afterwards is the dialog's answer and not
        // the one from the round before.
        answer = true;
        whileShown([&] { answer = standardDialogs().confirm(nullptr, "a.wav exists. Overwrite?"); },
                   act);
        EXPECT_FALSE(answer) << "Escape and the close box give Cancel";
    }
}

TEST(MessageDialogs, FailureReportOffersToCarryOnOrEnd) {
    bool carryOn = false;
    const Seen seen = whileShown(
        [&] { carryOn = standardDialogs().reportFailure(nullptr, "Out of memory"); }, pressOk);
    // Only the start is compared, which leaves room for more text after the message.
    EXPECT_TRUE(seen.text.startsWith("Out of memory"));
    EXPECT_EQ(seen.buttons, QStringList({"Cancel", "OK"}));
    EXPECT_TRUE(carryOn);
    // carryOn is still true from the OK above, so Escape must really change it.
    whileShown([&] { carryOn = standardDialogs().reportFailure(nullptr, "Out of memory"); },
               pressEscape);
    EXPECT_FALSE(carryOn);
}

} // namespace

TEST(FileDialogs, EachShowsTheTitleItIsGiven) {
    for (const auto kind :
         {kelvane::platform::FileDialogKind::Open, kelvane::platform::FileDialogKind::Save}) {
        kelvane::platform::FileDialogOptions options;
        options.kind = kind;
        options.title = QStringLiteral("Export View as PNG");
        QString title;
        // Queued before the blocking call, as in whileShown. The cast succeeds only for Qt's own
        // file dialog widget; a missing dialog is reported as a failure.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog";
                return;
            }
            title = dialog->windowTitle();
            // Cancelling ends the blocking call, which then has to return no file name. The title
            // is read first, and its initial empty value cannot pass the check below.
            dialog->reject();
        });
        EXPECT_EQ(standardDialogs().chooseFile(nullptr, options), std::nullopt);
        EXPECT_EQ(title, "Export View as PNG");
    }
}
