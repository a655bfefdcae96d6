// Prints the MIME type that Qt's database gives each file named on the command
// line, one a line: how a desktop recognises Kelvane's recordings.
#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QMimeDatabase database;
    for (const QString& file : QCoreApplication::arguments().mid(1))
        std::printf("%s\n", qPrintable(database.mimeTypeForFile(file).name()));
    return 0;
}
