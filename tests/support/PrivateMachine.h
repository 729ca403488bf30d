// A machine of the test program's own, as root: private mount and network namespaces in which
// /etc and /var are overlays kept in a scratch tmpfs and /run is empty, so the users, groups,
// folders, unit and daemons a test makes exist only for the program (and no systemd runs).
// Use: ::testing::AddGlobalTestEnvironment(new PrivateMachine("name-")), then skip the test with
// Machine().skipReason when that is not empty.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include "tests/support/RunningService.h"
#include "tests/support/SwitchLab.h"

namespace tarvell::testing {

struct MachineState {
    std::string scratch, skipReason;
};
inline MachineState& Machine() {
    static MachineState state;
    return state;
}

class PrivateMachine : public ::testing::Environment {
public:
    explicit PrivateMachine(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        MachineState& m = Machine();
        m.scratch = MakeTempFolder(prefix_);
        if (::geteuid() != 0) return void(m.skipReason = "needs root (private mount namespace)");
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", m.scratch.c_str(), "tmpfs", 0, "mode=0755") != 0)
            return void(m.skipReason = "no private mount namespace here (unshare -m not allowed)");
        for (const std::string top : {"/etc", "/var"}) {
            const std::string up = m.scratch + top,
                              o = "lowerdir=" + top + ",upperdir=" + up + ",workdir=" + up + "w";
            if (!MakeDirectories(up) || !MakeDirectories(up + "w") ||
                ::mount("overlay", top.c_str(), "overlay", 0, o.c_str()))
                return void(m.skipReason = "overlays cannot be mounted here");
        }
        ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755");  // and so no systemd either
        if (!lab::EnterPrivateNetwork()) m.skipReason = "no private network namespace here";
    }
    void TearDown() override {
        ::umount2(Machine().scratch.c_str(), MNT_DETACH), ::rmdir(Machine().scratch.c_str());
    }

private:
    std::string prefix_;
};

// A program of the machine as root, with the service's environment and a bound of 30 s.
inline ProcessResult RunOnMachine(const std::vector<std::string>& argv) {
    return RunServiceTool("/", argv);
}

// True once ifAdminStatus.3 of the simulated switch at 127.0.0.2 is `status`, within 20 s.
inline bool AdminStatusIs(const char* status) {
    const std::vector<std::string> get{"/usr/bin/snmpget", "-v1", "-cpublic", "-Oqv",
                                       "127.0.0.2:" + std::to_string(lab::Lab().agentPort),
                                       "1.3.6.1.2.1.2.2.1.7.3"};
    return WaitUntil([&] { return RunOnMachine(get).out == std::string(status) + "\n"; }, 20'000);
}

}  // namespace tarvell::testing
