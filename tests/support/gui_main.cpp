// The tests of the windows in a real X server under a window manager
// (tests/smoke/under_window_manager.sh): focus, activation and screen sizes as
// a user's desktop gives them.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvane"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
