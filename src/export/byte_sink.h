// Where an export's bytes go, a block at a time, so that an output of any
// length is written without being held whole.
#pragma once

#include <QByteArray>

#include <functional>
#include <string_view>

namespace kelvane::exporting {

// Takes the next block of an output; false when it could not (a failed
// write): the writer then stops.
using ByteSink = std::function<bool(std::string_view)>;

// A sink that appends every block to `out`.
inline ByteSink appendTo(QByteArray& out) {
    return [&out](std::string_view bytes) {
        out.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return true;
    };
}

} // namespace kelvane::exporting
