// The files a command takes: named on the command line and in a list
// (--files-from), held compactly as the bytes the system gave, so that an
// archive of millions of names fits in a little memory.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

class InputNames {
public:
    void add(const QString& name);
    void addBytes(std::string_view bytes);
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view bytes(std::size_t i) const;
    QString operator[](std::size_t i) const;

private:
    std::string data_;
    std::vector<std::size_t> ends_;
};

// Adds the names in `list` ("-": standard input), one a line or, with `nul`,
// each ended by a zero byte (as `find -print0` writes them). Empty names are
// skipped, and a line's carriage return is part of its name. False with the
// reason in `why` when the list cannot be read.
bool readNames(const QString& list, bool nul, InputNames& names, QString& why);

} // namespace kelvane::platform
