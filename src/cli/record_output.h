// Where a command's records go: standard output, or all of them into one file,
// all or nothing, written as they come.
#pragma once

#include "cli/std_stream.h"
#include "platform/files.h"

#include <QString>

#include <optional>
#include <string>

namespace kelvane::cli {

class RecordOutput {
public:
    // `name` empty or "-": standard output. Else a file, which replaces one
    // that exists only with `force`.
    RecordOutput(const QString& name, bool force, StdStream& out);
    // The message where the file cannot be written: it exists, or it cannot
    // be opened. Nothing for standard output.
    std::optional<QString> open();
    void put(const std::string& text);
    // Puts the file in place; the message where it cannot be.
    std::optional<QString> finish();

private:
    std::optional<QString> message(const platform::WriteError& failure) const;

    QString name_;
    bool force_;
    bool toFile_;
    StdStream& out_;
    platform::OutputFile file_;
    std::optional<platform::WriteError> failed_;
    std::string pending_;
};

} // namespace kelvane::cli
