// A shown main window with scripted dialogs, and ways to act in the middle of a listing.
#pragma once

#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "window/unit1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kelvane::test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        READBREAK = false;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Selects `path` with Select File, then clicks Read.
    void readFile(const QString& path) {
        dialogs.fileAnswers.push_back(path);
        QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
        QTest::mouseClick(form.btRead, Qt::LeftButton);
    }

    std::vector<std::string> memoLines() const {
        std::vector<std::string> lines;
        for (const QString& line : form.Memo1->toPlainText().split(u'\n'))
            lines.push_back(line.toStdString());
        return lines;
    }

    // Runs `action` from the event queue once the listing has taken sample
    // `index` (the fixtures hold no zero samples), and serves the queue after
    // every sample so that it lands in the middle of the listing.
    void whenSampleTaken(int index, std::function<void()> action) {
        form.setListingSlice(0);
        auto* timer = new QTimer(&form);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &form, [timer, index, action] {
            if (DATABUFFER[index] == 0)
                return;
            timer->stop();
            timer->deleteLater();
            action();
        });
        timer->start();
    }

    Scratch dir;
    ScriptedDialogs dialogs;
    TForm1 form{dialogs};
};

} // namespace kelvane::test
