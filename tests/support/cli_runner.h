// Runs kelvane-cli as a process and gathers what it prints.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kelvane::test {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// `env` adds NAME=VALUE pairs; `asUser` drops to that user before the program starts.
inline Outcome cli(const QStringList& args, const QStringList& env = {},
                   const passwd* asUser = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env)
        environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(environment);
    if (asUser) {
        const uid_t uid = asUser->pw_uid;
        const gid_t gid = asUser->pw_gid;
        process.setChildProcessModifier([uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(99);
        });
    }
    process.start(QStringLiteral(KELVANE_CLI), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Runs a shell script in which "$CLI" names kelvane-cli: for names that are not
// UTF-8, redirections and terminals.
inline Outcome shell(const QString& script, const QString& workingDir = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CLI", QStringLiteral(KELVANE_CLI));
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start("/bin/sh", {"-c", script});
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace kelvane::test
