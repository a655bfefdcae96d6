// Runs a piece of a test in a forked child: as another user, under a limit, or
// beside another writer. Nothing is executed from the build tree, so the case
// runs wherever the checkout is.
#pragma once

#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::test {

// The user nobody when this test runs as root (root ignores permissions), else nullptr.
inline const passwd* nobodyWhenRoot() {
    return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

// Starts `body` in a child, as `user` when given; its return value is the
// child's exit code (99: the user could not be taken on).
inline pid_t startChild(const std::function<int()>& body, const passwd* user = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (user &&
            (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0))
            _exit(99);
        _exit(body());
    }
    return pid;
}

inline int waitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True once the child has ended, with its exit code in `code`; never waits.
inline bool childEnded(pid_t pid, int& code) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

inline int inChild(const std::function<int()>& body, const passwd* user = nullptr) {
    return waitChild(startChild(body, user));
}

} // namespace kelvane::test
