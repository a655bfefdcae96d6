// kelvane-cli --version: the program's version and those of the libraries it
// runs with, as they report themselves at run time.
#include "cli/help.h"

#include <QtGlobal>

#include <fftw3.h>
#include <soxr.h>
#include <sqlite3.h>

#include <string_view>

namespace kelvane::cli {

namespace {

// "fftw-3.3.10-sse2" as "3.3.10-sse2", "libsoxr-0.1.3" as "0.1.3".
std::string_view withoutPrefix(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) == prefix)
        text.remove_prefix(prefix.size());
    return text;
}

} // namespace

std::string versionText() {
    return std::string("kelvane-cli ") + KELVANE_VERSION + "\nQt " + qVersion() + "\nFFTW " +
           std::string(withoutPrefix(fftw_version, "fftw-")) + "\nlibsoxr " +
           std::string(withoutPrefix(soxr_version(), "libsoxr-")) + "\nSQLite " +
           sqlite3_libversion() + '\n';
}

} // namespace kelvane::cli
