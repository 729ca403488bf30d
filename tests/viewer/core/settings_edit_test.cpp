#include "viewer/core/hub/SettingsEdit.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "tests/viewer/core/ViewerFixture.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/hub/Readers.h"
#include "viewer/core/hub/SettingsMerge.h"
#include "viewer/core/base/StringTable.h"
#include "viewer/core/protection/DetectionPages.h"
#include "viewer/core/protection/PreventionPages.h"
#include "viewer/core/protection/ProtectionRows.h"
#include "viewer/core/protection/ScheduleEntry.h"
#include "viewer/core/settings/AlertTargets.h"
#include "viewer/core/settings/AccessSettings.h"
#include "viewer/core/settings/EmailAlertSettings.h"
#include "viewer/core/settings/PanelFields.h"
#include "viewer/core/settings/SnmpSettings.h"

namespace tarvell {
namespace {

using test::MakeEvent;
using Side = ProtectionSide;

// The Access panel's users without its widgets: an empty list shows the Guest entry.
class UsersPanel : public SettingsPanel {
public:
    ViewerUsers users;
    void Store(CTarvellDoc& doc) const override { doc.ViewerUsers = users; }

protected:
    void Fill(const CTarvellDoc& doc) override { users = UsersToShow(doc.ViewerUsers); }
};

class SettingsEditTest : public test::ViewerFixture {
protected:
    CTarvellApp& Connected() {
        WriteSettings(DefaultSettings());
        CTarvellApp& app = StartApp();
        EXPECT_TRUE(app.ReloadDocument());
        app.ReadIdentity();
        app.LoadEvents();
        return app;
    }
    std::string HandOver() const { return ViewerDocument::HandOverPath(server_); }
};

TEST_F(SettingsEditTest, AFailedReloadOrSaveChangesNothingAndNamesItsMessage) {
    const std::string ini = JoinPath(server_, "Tarvell.ini"),
                      handover = JoinPath(server_, "handover");
    const struct {
        const char* name;
        std::function<void()> spoil;
        EditResult result;
        std::vector<HubChange> announced;
    } cases[] = {
        {"damaged settings",
         [&] {
             ASSERT_TRUE(AtomicWriteFile(ini,
                                         "\x03"
                                         "3.6"));
         },
         EditResult::ReloadFailed,
         {}},
        {"a folder for the file",
         [&] { ASSERT_TRUE(RemoveTree(ini) && MakeDirectories(ini)); },
         EditResult::ReloadFailed,
         {}},
        // A read-only folder does not stop root: a folder where the copy goes stops anyone.
        {"unwritable copy",
         [&] { ASSERT_TRUE(MakeDirectories(HandOver())); },
         EditResult::SaveFailed,
         {HubChange::SettingsReloaded}},
        // A share that ended leaves its empty mount point: handover/ was once made there.
        {"no hand-over folder",
         [&] { ASSERT_TRUE(RemoveTree(handover)); },
         EditResult::NotServerFolder,
         {HubChange::SettingsReloaded}},
        {"nothing wrong", [] {}, EditResult::Saved, {HubChange::SettingsSaved}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(handover);
        RemoveTree(ini);
        ASSERT_TRUE(MakeDirectories(handover));
        WriteEvents({{"S1/1", MakeEvent("New Mac")}});
        CTarvellApp& app = Connected();
        const CTarvellDoc before = app.Document().Fields();
        c.spoil();
        std::vector<HubChange> heard;
        app.AddHubListener([&](HubChange change) { heard.push_back(change); });
        bool edited = false;
        const EditResult result = EditSettings(app, [&](CTarvellDoc& doc) {
            edited = true;
            doc.EmailSubject = "changed";
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(heard, c.announced);
        if (result == EditResult::Saved) {
            EXPECT_EQ(app.ReaderSettings()->EmailSubject, "changed");
            continue;
        }
        EXPECT_EQ(edited, c.result != EditResult::ReloadFailed);
        EXPECT_EQ(app.Document().Fields(), before);  // restored after a failed save
        EXPECT_EQ(app.ReaderSettings()->EmailSubject, before.EmailSubject);
        // The mutators report the same and leave the hub as it was.
        EXPECT_EQ(app.BlockEvent("S1/1"), c.result);
        EditResult outcome = EditResult::Saved;
        EXPECT_FALSE(app.RemoveEvent("S1/1", &outcome));
        EXPECT_EQ(outcome, c.result);
        EXPECT_EQ(app.EventCounts(), (ItemCounts{1, 1, 0}));
        EXPECT_EQ(app.Document().Fields().BlockRequests, before.BlockRequests);
        EXPECT_EQ(IsDirectory(handover), c.result != EditResult::NotServerFolder);  // never made
    }
    // A folder of the same name on another file system is not the server's either.
    ViewerDocument document("3.6", clock_);
    ASSERT_TRUE(document.OnNewDocument("Local", server_));
    const dev_t device = document.LastTrust().folderDevice;
    EXPECT_EQ(document.SaveCopy(document.Fields(), server_, device + 1),
              SaveOutcome::NotServerFolder);
    EXPECT_EQ(document.SaveCopy(document.Fields(), server_, device), SaveOutcome::Saved);
    EXPECT_EQ(LoadString(EditResultMessage(EditResult::ReloadFailed)),
              "Tarvell failed reading the settings of the selected server, nothing was changed.");
    EXPECT_EQ(LoadString(EditResultMessage(EditResult::SaveFailed)),
              "Tarvell failed saving the settings of the selected server, please check your access "
              "permissions.");
}

// The window gives a save up at its bound while the hook holds its write. Given up before its
// copy is put in place, the copy never lands (it once landed after "failed", when the share
// answered again); caught while it is put in place, it may land, and the message says so.
TEST_F(SettingsEditTest, ASaveGivenUpAtItsBoundLandsOnlyWhereItsMessageSaysItMay) {
    // Rows: the bound comes while the copy is put in place (else before), an earlier copy.
    for (const auto& row :
         {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
        const bool placing = row.first, earlier = row.second;
        SCOPED_TRACE(testing::Message() << placing << earlier);
        RemoveTree(HandOver());
        CTarvellApp& app = Connected();
        if (earlier) ASSERT_EQ(EditSettings(app, {}), EditResult::Saved);
        std::function<bool()> bound;  // the window giving up, while the write is held
        app.Document().SetPlacingHook([&](bool now) {
            if (now == placing) EXPECT_EQ(bound(), !placing);
        });
        app.SetBlockingRunner([&](std::function<bool()> work, std::function<bool()> giveUp) {
            bound = giveUp;
            const bool done = work();
            return giveUp ? std::nullopt : std::optional(done);
        });
        const EditResult result =
            EditSettings(app, [](CTarvellDoc& d) { d.EmailSubject = "late"; });
        CTarvellDoc copy;
        EXPECT_EQ(FileExists(HandOver()) && copy.LoadFromFile(HandOver()), placing || earlier);
        EXPECT_EQ(copy.EmailSubject == "late", placing);
        EXPECT_EQ(result, placing ? EditResult::SaveUnanswered : EditResult::SaveFailed);
        EXPECT_FALSE(FileExists(HandOver() + ".tmp"));
    }
    EXPECT_THAT(std::string(LoadString(EditResultMessage(EditResult::SaveUnanswered))),
                ::testing::HasSubstr("may still be taken"));
}

TEST_F(SettingsEditTest, TheCopyIsOwnerWritableOnlyAndASecondThreadsEditWaits) {
    CTarvellApp& app = Connected();
    const auto mode = [&] {
        struct stat st {};
        return ::stat(HandOver().c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const mode_t mask = ::umask(0);  // the mode must not depend on the umask
    ASSERT_EQ(EditSettings(app, [](CTarvellDoc&) {}), EditResult::Saved);
    EXPECT_EQ(mode(), 0640u);  // created
    ASSERT_EQ(::chmod(HandOver().c_str(), 0660), 0);

    std::atomic<bool> inside{false}, release{false}, secondRan{false};
    std::thread first([&] {
        EditSettings(app, [&](CTarvellDoc& doc) {
            inside = true;
            while (!release) std::this_thread::yield();
            doc.DeleteRequests.push_back("first");
        });
    });
    while (!inside) std::this_thread::yield();
    std::thread second([&] {
        EditSettings(app, [&](CTarvellDoc& doc) {
            secondRan = true;
            doc.DeleteRequests.push_back("second");
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondRan);
    release = true;
    first.join();
    second.join();
    ::umask(mask);
    EXPECT_EQ(mode(), 0640u);  // replaced
    // The second edit reloaded what the first saved.
    EXPECT_EQ(app.ReaderSettings()->DeleteRequests, (std::vector<std::string>{"first", "second"}));
}

// ---- what a screen's save keeps

// Two screens filled from the same settings (alice's and dave's), saved one after the other: the
// second once the first's copy is in force, and once while that copy, another user's this
// machine cannot judge, still waits for the service (the save waits and is built again). Each
// save once put back what the other changed since its screen was filled, and a switch flipped.
TEST_F(SettingsEditTest, TwoScreensFromTheSameSettingsKeepBothChangesAndTheLaterWinsAField) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the first copy away";
    ASSERT_EQ(::chown(JoinPath(server_, "handover").c_str(), 0, 54322), 0);
    using Screen = std::function<EditResult(CTarvellApp&, const CTarvellDoc& loaded)>;
    using Doc = CTarvellDoc;
    const auto panel = [](std::size_t field, int value) -> Screen {  // the Snmp panel
        return [=](CTarvellApp& app, const CTarvellDoc& loaded) {
            FieldsPanel shown(SnmpPanelFields());
            shown.Load(loaded);
            shown.SetValue(field, value);
            const unsigned said = SaveVisiblePanel(app, shown);
            return said == str::kSettingsSaved ? EditResult::Saved : EditResult::SaveFailed;
        };
    };
    const auto targets = [](std::function<void(TargetList&)> change) -> Screen {  // recipients
        return [=](CTarvellApp& app, const CTarvellDoc& loaded) {
            TargetList list;
            list.Load(loaded.EmailRecipients, false);
            change(list);
            return SaveScreenEdit(app, loaded,
                                  [&](CTarvellDoc& d) { d.EmailRecipients = list.Entries(); });
        };
    };
    const auto users = [](std::function<void(ViewerUsers&)> change) -> Screen {
        return [=](CTarvellApp& app, const CTarvellDoc& loaded) {
            UsersPanel shown;
            shown.Load(loaded);
            change(shown.users);
            const unsigned said = SaveVisiblePanel(app, shown);
            if (said != str::kSaveConflict) return EditResult::Saved;
            EXPECT_EQ(shown.users, app.Document().Fields().ViewerUsers);  // shows what is in force
            return EditResult::Conflict;
        };
    };
    const auto list = [](std::vector<std::string> Doc::*field, std::string cut) -> Screen {
        return [=](CTarvellApp& app, const CTarvellDoc& loaded) {
            return SaveScreenEdit(app, loaded, [&](Doc& d) { std::erase(d.*field, cut); });
        };
    };
    const std::function<void(Doc&)> none = [](Doc&) {};
    const auto page = [](std::function<void(Doc&)> shown, std::function<void(Doc&)> change) {
        return [=](CTarvellApp& app, const CTarvellDoc& loaded) {  // filled, counting from shown
            Doc opened = loaded;
            CountFromShown(opened, shown);
            return SaveScreenEdit(app, opened, change);
        };
    };
    const auto account = [](std::string port) {  // the e-mail account page, its port set
        return [=](Doc& d) {
            AccountFields f = LoadAccount(d);
            if (!port.empty()) f.port = port;
            StoreAccount(d, f);
        };
    };
    const auto specific = [](Doc& d) {  // SNMP blocking ticked, by specific queries
        PreventSnmpPage p = LoadPreventSnmp(d);
        p.master = true, p.standard = false;
        Store(p, d);
    };
    const auto v3 = [](int auth, int priv) {  // as the SNMPv3 page writes them
        return [=](Doc& d) {
            d.SnmpV3AuthProtocol = auth, d.SnmpV3PrivProtocol = PrivacyFor(auth, priv);
            d.SnmpV3SecurityLevel = SecurityLevelOf(auth, priv);
        };
    };
    const auto drop = [](std::string who) { return [=](ViewerUsers& u) { DeleteUser(u, who); }; };
    const std::string x = "xavier/;Access Settings;", y = "yvonne/;Access Settings;",
                      w1 = StoredScheduleEntry({0, 0, 3600}),
                      w2 = StoredScheduleEntry({0, 7200, 9000});
    ViewerUsers guest{GuestEntry()};  // cut to two rights by alice
    StorePermissions(guest, IdentityOf(guest[0]), "Alerts Settings;Snmp Settings;");
    const auto link = [](Side side, bool shown) -> Screen {
        return [=](CTarvellApp& app, const CTarvellDoc&) {
            bool on = shown;
            return SetMasterSwitch(app, side, on);
        };
    };
    const struct {
        const char* name;
        Screen alice, dave;
        std::function<void(Doc&)> inForce;  // what both changed of the settings they started from
        EditResult daveHears = EditResult::Saved;
        std::function<void(Doc&)> before = [](Doc&) {};  // the settings both started from
    } rows[] = {
        // dave's panel shows the timeout alice saved meanwhile, unchanged by him: hers stays.
        {"a panel, two fields", panel(0, 1459), panel(1, 7),
         [](Doc& d) { d.SnmpTimeout = 1459, d.SnmpRetries = 7; }},
        {"a panel, one field", panel(0, 1459), panel(0, 2000),
         [](Doc& d) { d.SnmpTimeout = 2000; }},
        {"a list, two rows", targets([](TargetList& l) { l.Add("ops@lab"); }),
         targets([](TargetList& l) { l.Remove(1); }),
         [](Doc& d) { d.EmailRecipients[1] = "ops@lab"; }},
        {"a list, one row", targets([](TargetList& l) { l.SetFilters("boss@lab", "1/a;"); }),
         targets([](TargetList& l) { l.SetFilters("boss@lab", "1/b;"); }),
         [](Doc& d) { d.EmailRecipients[0] = "boss@lab|1/b;"; }},
        {"both deactivate detection", link(Side::Detection, true), link(Side::Detection, true),
         [](Doc& d) { d.DetectionEnabled = 0; }},
        {"both deactivate prevention", link(Side::Prevention, true), link(Side::Prevention, true),
         [](Doc& d) { d.PreventionEnabled = 0; }},
        {"detection, the later activates", link(Side::Detection, true),
         link(Side::Detection, false), [](Doc&) {}},
        {"prevention, the later activates", link(Side::Prevention, true),
         link(Side::Prevention, false), [](Doc&) {}},
        // Two removals once emptied a list whose empty state means all, nobody kept Access, the
        // untouched Guest and retry spin were written back, a twin and a renamed row were stored.
        {"each removes a device", list(&Doc::BlackListDevices, "D1"),
         list(&Doc::BlackListDevices, "D2"), [](Doc& d) { d.BlackListDevices = {"D2"}; },
         EditResult::Conflict},
        {"each removes a window", list(&Doc::PreventionSchedule, w1),
         list(&Doc::PreventionSchedule, w2), [&](Doc& d) { d.PreventionSchedule = {w2}; },
         EditResult::Conflict},
        {"each removes a user", users(drop("xavier")), users(drop("yvonne")),
         [&](Doc& d) { d.ViewerUsers = {y}; }, EditResult::Conflict},
        {"the last Access taken", users(drop("xavier")),
         users([](ViewerUsers& u) { StorePermissions(u, "yvonne", "Alerts Settings;"); }),
         [&](Doc& d) { d.ViewerUsers = {y}; }, EditResult::Conflict},
        {"a twin in another case", targets([](TargetList& l) { l.Add("Ops@lab"); }),
         targets([](TargetList& l) { l.Add("ops@lab"); }),
         [](Doc& d) { d.EmailRecipients.push_back("Ops@lab"); }, EditResult::Conflict},
        {"a renamed row edited", targets([](TargetList& l) { l.Remove(0), l.Add("chief@lab"); }),
         targets([](TargetList& l) { l.SetFilters("boss@lab", "1/b;"); }),
         [](Doc& d) {
             d.EmailRecipients = {"old@lab", "chief@lab"};
         },
         EditResult::Conflict},
        {"an untouched clamped spin", panel(1, 5), panel(0, 2000),
         [](Doc& d) { d.SnmpRetries = 5, d.SnmpTimeout = 2000; }},
        {"an untouched Guest", users([&](ViewerUsers& u) { u = guest; }),
         users([](ViewerUsers& u) { u.push_back("quinn/;Alerts Settings;"); }),
         [&](Doc& d) {
             d.ViewerUsers = {guest[0], "quinn/;Alerts Settings;"};
         },
         EditResult::Saved, [](Doc& d) { d.ViewerUsers.clear(); }},
        {"protocols that disagree", page(none, v3(1, 1)), page(none, v3(2, 3)), v3(1, 1),
         EditResult::Conflict, v3(2, 1)},
        {"a script turned off, its file changed",
         page(none, [](Doc& d) { Store(ScriptPage{}, d); }),
         page(none, [](Doc& d) { d.LinkupScriptFile = "b.sh"; }),
         [](Doc& d) { Store(ScriptPage{}, d); }, EditResult::Conflict,
         [](Doc& d) {
             d.LinkupScriptFile = "a.sh", d.LinkupScriptLogon = "svc/pw";
             d.LinkupScriptDevices = {"D1"};
         }},
        {"an untouched clamped timeout", page(none, [](Doc& d) { d.SmtpTimeout = "3"; }),
         page(account(""), account("26")), [](Doc& d) { d.SmtpTimeout = "3", d.SmtpPort = "26"; },
         EditResult::Saved, [](Doc& d) { d.SmtpTimeout = "99"; }},
        {"a hidden mode shown", page(none, [](Doc& d) { d.SmtpPort = "26"; }),
         page([](Doc& d) { Store(LoadPreventSnmp(d), d); }, specific),
         [&](Doc& d) { d.SmtpPort = "26", specific(d); }},
    };
    const auto takeOver = [&] {  // the service's pass
        CTarvellDoc copy;
        if (!FileExists(HandOver())) return;
        ASSERT_TRUE(copy.LoadFromFile(HandOver()) && RemoveFile(HandOver()));
        WriteSettings(copy);
    };
    CTarvellDoc start = DefaultSettings();
    start.EmailRecipients = {"boss@lab", "old@lab"};
    start.PreventionEnabled = start.DetectionEnabled = 1;
    start.BlackListDevices = {"D1", "D2"};
    start.PreventionSchedule = {w1, w2};
    start.ViewerUsers = {x, y};
    start.SnmpRetries = 0;  // the service takes it; the panel's spin shows 1
    for (const bool waits : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (waits ? ", the first waits" : ""));
            RemoveTree(HandOver());
            CTarvellDoc from = start;
            row.before(from);
            WriteSettings(from);
            CTarvellApp& app = StartApp();
            ASSERT_TRUE(app.ReloadDocument());
            const CTarvellDoc loaded = app.Document().Fields();
            ASSERT_EQ(row.alice(app, loaded), EditResult::Saved);
            if (waits) {  // alice's copy, written again as hers
                CTarvellDoc copy;
                ASSERT_TRUE(copy.LoadFromFile(HandOver()) && RemoveFile(HandOver()) &&
                            copy.SaveToFile(HandOver(), true, 0640) &&
                            !::chown(HandOver().c_str(), 54323, 54322));
                clock_.onSleep = takeOver;
            } else {
                takeOver();
            }
            EXPECT_EQ(row.dave(app, loaded), row.daveHears);
            clock_.onSleep = nullptr;
            takeOver();
            CTarvellDoc inForce, expected = from;
            ASSERT_TRUE(inForce.LoadFromFile(JoinPath(server_, "Tarvell.ini")));
            row.inForce(expected);
            EXPECT_EQ(inForce.StoreToBytes(), expected.StoreToBytes());
        }
    }
}

// Each row: what a screen was filled with, what its user left, what another saved meanwhile, the
// list saved. Another's row stays behind the row it follows and a removal beats another's change;
// the screen's order, less a row another removed; the later change of a community wins; slots.
TEST(SettingsMerge, AListTakesTheRowsOfTheKeysItsUserChangedAndKeepsEveryOtherRowAsItIsNow) {
    using Rows = std::vector<std::string>;
    const std::tuple<RowKey, Rows, Rows, Rows, Rows> cases[] = {
        {RowKey::ToSemicolon, {"a;", "b;"}, {"a;", "c;"}, {"a;", "x;", "b;2"}, {"a;", "x;", "c;"}},
        {RowKey::Whole, {"p", "q", "r"}, {"r", "q", "p"}, {"p", "r"}, {"r", "p"}},
        {RowKey::ToLastSlash, {"c/d/0"}, {"c/d/1"}, {"c/d/2", "e/0"}, {"c/d/1", "e/0"}},
        {RowKey::Position, {"A", "B", "C"}, {"A", "", "C", "D"}, {"A2", "B"}, {"A2", "", "", "D"}},
    };
    for (const auto& [kind, loaded, edited, current, saved] : cases)
        EXPECT_EQ(MergeRows(loaded, edited, current, kind), saved) << static_cast<int>(kind);
}

TEST_F(SettingsEditTest, ATakeOverBetweenAttemptsStillLoads) {
    // A copy the viewer left is there when the reload begins and cannot be read; the service
    // takes it over (and writes its own file) while the reload waits for its second attempt.
    FakeClock clock;
    CTarvellDoc service = DefaultSettings();
    service.EmailSubject = "taken over";
    ASSERT_TRUE(MakeDirectories(JoinPath(server_, "handover")) &&
                AtomicWriteFile(HandOver(), "half a file"));
    clock.onSleep = [&] {
        RemoveTree(HandOver());
        WriteSettings(service);
    };
    ViewerDocument document("3.6", clock);
    ASSERT_TRUE(document.OnNewDocument("Local", server_));
    EXPECT_EQ(document.Fields().EmailSubject, "taken over");
}

// A copy the service refuses, or one that cannot be read at all, is nobody's settings: the
// document and the reader show the service's file (the save that follows is the hand-over system
// test's road). A folder there once made every load fail.
TEST_F(SettingsEditTest, ACopyThatCannotBeTakenIsNotShown) {
    CTarvellDoc service = DefaultSettings();
    service.SmtpSender = "admin@lab";
    WriteSettings(service);
    CTarvellApp& app = StartApp();
    CTarvellDoc foreign = service;
    foreign.SmtpSender = "evil@x";
    const struct {
        const char* name;
        std::function<void()> plant;
        bool needsRoot;
    } cases[] = {
        {"another owner's copy",
         [&] {
             ASSERT_TRUE(foreign.SaveToFile(HandOver(), true, 0640));
             ASSERT_EQ(::chown(HandOver().c_str(), 54321, 54321), 0);  // an account nobody has
         },
         true},
        {"a folder", [&] { ASSERT_TRUE(MakeDirectories(HandOver())); }, false},
        {"a damaged copy", [&] { ASSERT_TRUE(AtomicWriteFile(HandOver(), "\x03" "3.6")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;  // giving the copy away needs root
        RemoveTree(JoinPath(server_, "handover"));
        ASSERT_TRUE(MakeDirectories(JoinPath(server_, "handover")));
        c.plant();
        ASSERT_TRUE(app.ReloadDocument());
        EXPECT_EQ(app.Document().Fields().SmtpSender, "admin@lab");
        CTarvellDb(app).PassOnce();
        EXPECT_EQ(app.ReaderSettings()->SmtpSender, "admin@lab");
    }
}

TEST_F(SettingsEditTest, TheHealthNamesAnUnreadableStateFileAndARefusedCopy) {
    WriteEvents({{"S1/1", MakeEvent("New Mac")}});
    CTarvellApp& app = Connected();
    EXPECT_EQ(HealthStateText(app.Health()), "");
    const std::string db = JoinPath(server_, "Tarvell.db");
    const std::string bytes = ReadWholeFile(db).value_or("");
    ASSERT_TRUE(AtomicWriteFile(db, bytes.substr(0, bytes.size() / 2)));
    EXPECT_FALSE(CTarvellDb(app).PassOnce());
    EXPECT_EQ(HealthStateText(app.Health()), "Files Unreadable (Tarvell.db)");
    // A missing file is a server the service has not written yet, not a damaged one.
    ASSERT_TRUE(RemoveTree(db));
    EXPECT_FALSE(CTarvellDb(app).PassOnce());
    EXPECT_EQ(app.Health().unreadableFile, "");

    // A copy still there two passes after it was written was refused.
    ASSERT_EQ(EditSettings(app, [](CTarvellDoc&) {}), EditResult::Saved);
    const std::int64_t now = std::time(nullptr);
    EXPECT_FALSE(HandOverOverdue(server_, now));
    const struct timespec old[2] = {{now - 60, 0}, {now - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, HandOver().c_str(), old, 0), 0);
    CTarvellDb(app).PassOnce();
    EXPECT_EQ(HealthStateText(app.Health()), "Settings Not Taken Over");
    ASSERT_TRUE(RemoveTree(HandOver()));  // taken over at last
    CTarvellDb(app).PassOnce();
    EXPECT_FALSE(app.Health().handOverRefused);

    // A refused save looked saved: the service kept it aside, the old values came back unsaid.
    // Kept as a mount shows it (another inode, the same size, time and owner), beside an older
    // kept copy of the same size that is not this viewer's.
    const auto keepAside = [&](const std::string& aside, std::optional<struct timespec> when) {
        struct stat st {};
        ASSERT_EQ(::stat(HandOver().c_str(), &st), 0);
        const struct timespec at[2] = {when.value_or(st.st_mtim), when.value_or(st.st_mtim)};
        ASSERT_TRUE(AtomicWriteFile(aside, ReadWholeFile(HandOver()).value_or(""), 0640) &&
                    RemoveFile(HandOver()) && ::utimensat(AT_FDCWD, aside.c_str(), at, 0) == 0);
    };
    const std::string aside = HandOver() + ".bad-" + std::to_string(now);
    ASSERT_EQ(EditSettings(app, [](CTarvellDoc& d) { d.SmtpSender = "old"; }), EditResult::Saved);
    keepAside(HandOver() + ".bad-1", timespec{now - 600, 0});
    ASSERT_EQ(EditSettings(app, [](CTarvellDoc& d) { d.SmtpSender = "new"; }), EditResult::Saved);
    keepAside(aside, std::nullopt);
    CTarvellDb(app).PassOnce();
    EXPECT_EQ(HealthStateText(app.Health()), "Settings Set Aside By The Service");
    EXPECT_THAT(HealthDetailText(app.Health()), ::testing::HasSubstr("aside as " + aside + ";"));
    EXPECT_EQ(CountsStateText(app.Health()), "") << "the counts are current";
    ASSERT_EQ(EditSettings(app, [](CTarvellDoc&) {}), EditResult::Saved);  // waits again
    CTarvellDb(app).PassOnce();
    EXPECT_EQ(HealthStateText(app.Health()), "");
}

}  // namespace
}  // namespace tarvell
