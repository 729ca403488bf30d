// A process of another user that keeps a write lease on a file (made first when `content` is
// given), as a stale session would. Any open of the file breaks the lease: /proc/locks shows it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "platform/Files.h"

namespace tarvell::test {

struct LeaseHolder {
    LeaseHolder(const std::string& path, uid_t uid, gid_t gid, std::vector<gid_t> groups = {},
                const std::string& content = {}) {
        if ((pid = ::fork()) != 0 && (State(), true)) return;            // once it holds the lease
        int fd = content.empty() ? ::open(path.c_str(), O_RDONLY) : -1;  // in a closed folder too
        if (::setgroups(groups.size(), groups.data()) || ::setgid(gid) || ::setuid(uid)) ::_exit(1);
        if (!content.empty() && (fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0640)) >= 0)
            ::write(fd, content.data(), content.size());
        if (::fcntl(fd, F_SETSIG, SIGURG) || ::fcntl(fd, F_SETLEASE, F_WRLCK)) ::_exit(1);
        for (;;) ::pause();
    }
    ~LeaseHolder() { pid > 0 && (::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0)); }
    // "ACTIVE" while unbroken, "BREAKING" once opened; "" when not held within 5 s.
    std::string State() const {
        for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            const std::string locks = ReadWholeFile("/proc/locks").value_or("");
            const std::size_t at = locks.find(" " + std::to_string(pid) + " ");  // its one line
            const std::size_t line = locks.rfind('\n', at) + 1, broken = locks.rfind("BREAK", at);
            if (at != locks.npos) return broken + 1 > line ? "BREAKING" : "ACTIVE";
        }
        return {};
    }
    pid_t pid = -1;
};

}  // namespace tarvell::test
