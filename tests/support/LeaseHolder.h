// A process of another user that keeps a write lease on a file, as a stale session would: made
// by a fork (no program is run), it takes the user's ids and groups, makes the file when asked,
// and takes the lease. Any open of the file breaks the lease: the holder counts the breaks and,
// with `retake`, gives the lease back at each and takes it again at once.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace tarvell::test {

class LeaseHolder {
public:
    struct Options {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
        std::string content;  // when not empty: the file is made (it must not be there)
        bool retake = false;
    };

    LeaseHolder(const std::string& path, const Options& o) {
        int ask[2], answer[2];  // sockets: a holder gone is an error, not a SIGPIPE
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ask) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answer) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) Hold(path.c_str(), o, ask[0], answer[1]);  // never returns
        ::close(ask[0]), ::close(answer[1]);
        ask_ = ask[1], answer_ = answer[0];
        char c = 0;
        holding_ = pid_ > 0 && ::read(answer_, &c, 1) == 1 && c == 'y';
    }
    ~LeaseHolder() {
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
        if (ask_ >= 0) ::close(ask_), ::close(answer_);
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    bool Holding() const { return holding_; }
    // How often the lease was broken so far; -1 when the holder cannot say.
    int Breaks() {
        char c = 0;
        if (!holding_ || ::send(ask_, "?", 1, MSG_NOSIGNAL) != 1 || ::read(answer_, &c, 1) != 1)
            return -1;
        return static_cast<unsigned char>(c);
    }

private:
    static inline volatile sig_atomic_t breaks_ = 0, fd_ = -1, retake_ = 0;

    static void OnBreak(int) {
        ++breaks_;
        if (retake_) ::fcntl(fd_, F_SETLEASE, F_UNLCK), ::fcntl(fd_, F_SETLEASE, F_WRLCK);
    }

    // In the child: only calls that are safe after a fork of a process with threads.
    [[noreturn]] static void Hold(const char* path, const Options& o, int ask, int answer) {
        struct sigaction on {};
        on.sa_handler = OnBreak;
        ::sigaction(SIGUSR1, &on, nullptr);
        retake_ = o.retake;
        // A file that is there is opened first, as a folder closed to the user may hold it.
        if (o.content.empty()) fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        bool ok = ::setgroups(o.groups.size(), o.groups.data()) == 0 && ::setgid(o.gid) == 0 &&
                  ::setuid(o.uid) == 0;
        if (ok && !o.content.empty()) {  // leased through the descriptor it is made with
            fd_ = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            ok = fd_ >= 0 && ::write(fd_, o.content.data(), o.content.size()) ==
                                 static_cast<ssize_t>(o.content.size());
        }
        ok = fd_ >= 0 && ::fcntl(fd_, F_SETSIG, SIGUSR1) == 0 &&
             ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
        if (::write(answer, ok ? "y" : "n", 1) != 1 || !ok) ::_exit(1);
        for (;;) {
            pollfd p{ask, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                char c = 0;
                if (::read(ask, &c, 1) != 1) ::_exit(0);
                const char n = static_cast<char>(breaks_);
                if (::write(answer, &n, 1) != 1) ::_exit(0);
            }
            // A lease given back at a break that could not be taken again at once.
            if (retake_ && ::fcntl(fd_, F_GETLEASE) == F_UNLCK)
                ::fcntl(fd_, F_SETLEASE, F_WRLCK);
        }
    }

    pid_t pid_ = -1;
    int ask_ = -1, answer_ = -1;
    bool holding_ = false;
};

}  // namespace tarvell::test
