// Runs kelvane-cli as a process and gathers what it prints.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace kelvane::test {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts `program` with `args` and `extra` environment entries, waits for it and
// gathers what it printed.
inline Outcome runProcess(const QString& program, const QStringList& args,
                          const QProcessEnvironment& extra, const QString& workingDir = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : extra.keys())
        environment.insert(name, extra.value(name));
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The pages of the PDF `pdf` as pdftotext lays them out.
inline QString pdfText(const QString& pdf) {
    return runProcess(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, {})
        .out;
}

// Runs kelvane-cli; `env` adds NAME=VALUE pairs.
inline Outcome cli(const QStringList& args, const QStringList& env = {}) {
    QProcessEnvironment extra;
    for (const QString& pair : env)
        extra.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return runProcess(QStringLiteral(KELVANE_CLI), args, extra);
}

// Runs a shell script in which "$CLI" names kelvane-cli: for names that are not
// UTF-8, redirections and terminals.
inline Outcome shell(const QString& script, const QString& workingDir = {}) {
    QProcessEnvironment extra;
    extra.insert("CLI", QStringLiteral(KELVANE_CLI));
    return runProcess("/bin/sh", {"-c", script}, extra, workingDir);
}

} // namespace kelvane::test
