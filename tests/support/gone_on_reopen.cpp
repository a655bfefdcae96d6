// Loaded into a program under test (LD_PRELOAD): the file whose name ends with
// $KELVANE_GONE opens $KELVANE_GONE_AFTER times (1 unless set), then is gone,
// as a file removed while a run goes on.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

std::atomic<int> opened{0};

bool gone(const char* path) {
    const char* name = std::getenv("KELVANE_GONE");
    if (!name || !path)
        return false;
    const std::size_t n = std::strlen(name), length = std::strlen(path);
    if (length < n || std::strcmp(path + length - n, name) != 0)
        return false;
    const char* after = std::getenv("KELVANE_GONE_AFTER");
    return ++opened > (after ? std::atoi(after) : 1);
}

mode_t modeOf(int flags, va_list args) {
    return flags & (O_CREAT | __O_TMPFILE) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// `open()` of the real function unless `path` is the one gone.
template <typename Open> int unlessGone(const char* path, Open open) {
    if (gone(path)) {
        errno = ENOENT;
        return -1;
    }
    return open();
}

template <typename Function> Function real(const char* symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto open = real<int (*)(const char*, int, ...)>("open");
    return unlessGone(path, [&] { return open(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto open = real<int (*)(const char*, int, ...)>("open64");
    return unlessGone(path, [&] { return open(path, flags, mode); });
}

int openat(int dirFd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto open = real<int (*)(int, const char*, int, ...)>("openat");
    return unlessGone(path, [&] { return open(dirFd, path, flags, mode); });
}
}
