// A machine of the test program's own, as root: private mount and network namespaces in which /etc
// and /var are overlays kept in a scratch tmpfs and /run is empty (so no systemd runs). Use:
// AddGlobalTestEnvironment(new PrivateMachine("name-")); skip while Machine().skipReason is set.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include "tests/support/RunningService.h"
#include "tests/support/SwitchLab.h"

namespace tarvell::testing {

struct MachineState {
    std::string scratch, skipReason;
};
inline MachineState& Machine() { static MachineState state; return state; }

struct PrivateMachine : ::testing::Environment {
    explicit PrivateMachine(std::string prefix) : prefix(std::move(prefix)) {}
    void SetUp() override {
        MachineState& m = Machine();
        m.scratch = MakeTempFolder(prefix);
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
        ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755");
        if (!lab::EnterPrivateNetwork()) m.skipReason = "no private network namespace here";
    }
    void TearDown() override {
        ::umount2(Machine().scratch.c_str(), MNT_DETACH), ::rmdir(Machine().scratch.c_str());
    }
    std::string prefix;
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
