// The start's preparation of a service folder that an earlier version left open to others.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "service/engine/Installation.h"
#include "tests/support/FileSizeLimit.h"

namespace tarvell {
namespace {

// Fixed faults: a folder or a link at a writer's name made the copies fail and left the file
// open; what others left in the open hand-over folder stayed; Tarvell.ini stayed group-writable;
// a file without room for its copy was set aside, and the service ran without it. A file that
// another name reached, or that a kept descriptor still wrote, was copied or closed through the
// link and read; the link secret such a descriptor had read stayed in use.
TEST(Installation, AStartClearsWhatOthersLeftAtTheServicesNamesAndClosesTheRest) {
    const std::string root = MakeTempFolder("tarvell-install-"), dir = root + "/service/";
    ASSERT_TRUE(MakeDirectories(dir + "handover") && ::chmod((dir + "handover").c_str(), 0777) == 0);
    const struct {
        std::string name;
        char plant;        // d a folder, l a link, f a file, 2 one with a second link, o another's,
                           // w one that a descriptor kept from before still writes
        unsigned made;     // a file's mode
        unsigned kept;     // 0 gone, 1 there, else there with this mode
        std::string line;  // what the line naming it says; empty: no line does
        off_t size = 5;    // a file's length; beyond the limit set below, its copy finds no room
    } cases[] = {
        {"Tarvell.ini.tmp", 'd', 0, 0, "was a folder, not a file of the service: moved aside to"},
        {"Tarvell.db.tmp", 'l', 0, 0, "was a symbolic link, not a file of the service: removed"},
        {"Tarvell.eml.tmp", '2', 0600, 0, "was a file with 2 links"},
        {"AlertChannels.last.tmp", 'o', 0600, 0, "was a file of nobody"},
        {"Tarvell.db.bad-100", 'd', 0, 1, ""},  // kept aside before: never set aside again
        {"snmpv3_boot_counter.tmp", 'f', 0600, 0600, ""},  // a killed writer's: the engine's
        {"notes.tmp", 'l', 0, 1, ""},
        {"Tarvell.ini", 'f', 0660, 0, "(it is writable by its group): kept as"},
        {"ActionLink.key", 'w', 0600, 0, "(another process holds it open): kept as"},
        {"ActionLink.used", 'f', 0644, 0640, ""},  // closed in place
        {"AlertChannels.last", 'w', 0640, 0, "for writing (a descriptor or a mapping)): kept"},
        {"Http.log", 'f', 0666, 0640, ""},  // only written: a closed copy
        {"Tarvell.eml", '2', 0664, 0, "(it has 2 links (another name reaches it)): kept as"},
        {"Tarvell.log", 'f', 0666, 0640, "(File too large); the service reads it once", 100},
        {"Tarvell.db", 'f', 0660, 0, "(larger than 536870912 bytes", 600 << 20},  // a hole
        {"smtp-ca.pem", 'd', 0, 0, "is a folder, not a file of the service's: moved aside"},
        {"handover/Tarvell.ini.tmp", 'f', 0666, 0, "rule (it is writable by others): moved aside"},
        {"handover/stray", 'l', 0, 0, "refused by the hand-over rule (it is a symbolic link)"},
        {"handover/Tarvell.ini", 'f', 0666, 0666, ""},  // the engine's pass judges it
        {"handover/Tarvell.ini.bad-5", 'f', 0666, 0666, ""},
    };
    const bool asRoot = ::geteuid() == 0;
    std::vector<UniqueFd> writers;  // descriptors kept from before the start
    for (const auto& c : cases) {
        const std::string path = dir + c.name;
        if (c.plant == 'd') ASSERT_TRUE(MakeDirectories(path + "/inside"));
        if (c.plant == 'l') ASSERT_EQ(::symlink(root.c_str(), path.c_str()), 0);
        if (c.made) {  // not through a writer, which would clear the names
            const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, c.made));
            ASSERT_TRUE(::fchmod(fd.Get(), c.made) == 0 && WriteAllToFd(fd.Get(), "xxxxx") &&
                        ::ftruncate(fd.Get(), c.size) == 0);
        }
        if (c.plant == 'w') writers.emplace_back(::open(path.c_str(), O_RDWR));
        if (c.plant == '2') ASSERT_EQ(::link(path.c_str(), (root + "/" + c.name).c_str()), 0);
        if (c.plant == 'o' && asRoot) ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    InstallationLayout layout;
    layout.serviceFolder = root + "/service";
    layout.group = ::getgrgid(::getegid())->gr_name;
    auto full = std::make_optional<test::FileSizeLimit>(64);
    const PreparationReport report = PrepareInstallation(layout);
    full.reset();
    std::vector<std::string> lines = report.changes;
    lines.insert(lines.end(), report.problems.begin(), report.problems.end());
    for (const auto& c : cases) {
        if (c.plant == 'o' && !asRoot) continue;
        std::string said;
        for (const std::string& line : lines)
            if (line.find(dir + c.name + " ") != std::string::npos) said = line;
        EXPECT_TRUE(c.line.empty() ? said.empty() : said.find(c.line) != std::string::npos)
            << c.name << ": " << said;
        struct stat st {};
        EXPECT_EQ(::lstat((dir + c.name).c_str(), &st) == 0, c.kept != 0) << c.name;
        if (c.kept > 1) EXPECT_EQ(st.st_mode & 07777, c.kept) << c.name;
    }
    EXPECT_TRUE(report.stillOpen.empty());
    struct stat st {};  // what the other names reach is as it was
    for (const auto& c : cases)
        if (c.plant == '2')
            EXPECT_TRUE(!::stat((root + "/" + c.name).c_str(), &st) &&
                        (st.st_mode & 07777) == c.made)
                << c.name;
    RemoveTree(root);
}

}  // namespace
}  // namespace tarvell
