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
        if ((pid = ::fork()) != 0 && !State().empty()) return;  // once it holds the lease
        if (pid != 0) return;
        int fd = content.empty() ? ::open(path.c_str(), O_RDONLY) : -1;  // in a closed folder too
        if (::setgroups(groups.size(), groups.data()) || ::setgid(gid) || ::setuid(uid)) ::_exit(1);
        if (!content.empty() && (fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0640)) >= 0)
            ::write(fd, content.data(), content.size());
        if (::fcntl(fd, F_SETSIG, SIGURG) || ::fcntl(fd, F_SETLEASE, F_WRLCK)) ::_exit(1);
        for (;;) ::pause();
    }
    ~LeaseHolder() { ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0); }
    // "ACTIVE" while unbroken, "BREAKING" once opened; "" when not held within a second.
    std::string State() const {
        for (int tries = 0; tries < 100; ++tries, std::this_thread::sleep_for(kStep)) {
            const std::string locks = ReadWholeFile("/proc/locks").value_or("");
            const std::size_t mine = locks.find(" " + std::to_string(pid) + " ");
            const std::size_t at = mine == locks.npos ? mine : locks.rfind("LEASE  ", mine);
            if (at != locks.npos) return locks.substr(at + 7, locks.find(' ', at + 7) - at - 7);
        }
        return {};
    }
    static constexpr std::chrono::milliseconds kStep{10};
    pid_t pid = -1;
};

}  // namespace tarvell::test
