#include "viewer/core/hub/SettingsEdit.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <semaphore>
#include <ctime>
#include <thread>

#include "tests/viewer/core/ViewerFixture.h"
#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/hub/Readers.h"
#include "viewer/core/base/StringTable.h"

namespace tarvell {
namespace {

using test::MakeEvent;

// A fake clock that runs a step of the test while the code under test waits between attempts.
class SteppingClock : public FakeClock {
public:
    std::function<void()> onSleep;
    void SleepMs(std::int64_t ms) override {
        FakeClock::SleepMs(ms);
        if (onSleep) std::exchange(onSleep, nullptr)();
    }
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
        if (c.result == EditResult::NotServerFolder)
            EXPECT_NE(::access(handover.c_str(), F_OK), 0) << "nothing is made there";
    }
    // A folder of the same name on another file system is not the server's either.
    ASSERT_TRUE(MakeDirectories(handover));
    ViewerDocument document("3.6", clock_);
    ASSERT_TRUE(document.OnNewDocument("Local", server_));
    const dev_t device = document.LastTrust().folderDevice;
    EXPECT_NE(device, 0u);
    EXPECT_EQ(document.SaveCopy(document.Fields(), server_, device + 1),
              SaveOutcome::NotServerFolder);
    EXPECT_EQ(document.SaveCopy(document.Fields(), server_, device), SaveOutcome::Saved);
    EXPECT_EQ(LoadString(EditResultMessage(EditResult::ReloadFailed)),
              "Tarvell failed reading the settings of the selected server, nothing was changed.");
    EXPECT_EQ(LoadString(EditResultMessage(EditResult::SaveFailed)),
              "Tarvell failed saving the settings of the selected server, please check your access "
              "permissions.");
}

// Another's copy that this machine cannot judge is taken over by the service while a save or a
// request waits for it. Built on what was read before the wait, the save once undid the other's.
TEST_F(SettingsEditTest, AnEditThatWaitedForAnothersCopyIsBuiltAgainOnWhatIsThenInForce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the copy away";
    CTarvellDoc service = DefaultSettings(), other = DefaultSettings();
    service.SmtpSender = "old@lab";
    other.SmtpSender = "other@lab", other.RunCommands = {"id"};
    // Rows: the edit, the sender it leaves (where both changed it, the later save wins).
    const std::tuple<const char*, std::function<EditResult(CTarvellApp&)>, const char*> cases[] = {
        {"a settings save",
         [](CTarvellApp& app) {
             return EditSettings(app, [](CTarvellDoc& doc) { doc.SmtpSender = "mine@lab"; });
         },
         "mine@lab"},
        {"a block request", [](CTarvellApp& app) { return app.BlockEvent("S1/1"); }, "other@lab"},
    };
    for (const auto& [name, edit, sender] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(RemoveTree(JoinPath(server_, "handover")) &&
                    MakeDirectories(JoinPath(server_, "handover")));
        // 54322: the server's group, 54323 a user, both unknown here.
        ASSERT_EQ(::chown(JoinPath(server_, "handover").c_str(), 0, 54322), 0);
        WriteSettings(service);
        WriteEvents({{"S1/1", MakeEvent("New Mac")}});
        SteppingClock clock;
        ViewerEnvironment env = Environment(server_);
        env.clock = &clock;
        app_ = std::make_unique<CTarvellApp>(env);
        ASSERT_TRUE(other.SaveToFile(HandOver(), true, 0640) &&
                    !::chown(HandOver().c_str(), 54323, 54322));
        ASSERT_TRUE(app_->ReloadDocument());
        app_->ReadIdentity();
        app_->LoadEvents();
        clock.onSleep = [&] {  // the service takes the other's copy over
            WriteSettings(other);
            ASSERT_TRUE(RemoveFile(HandOver()));
        };
        EXPECT_EQ(edit(*app_), EditResult::Saved);
        CTarvellDoc saved;
        ASSERT_TRUE(saved.LoadFromFile(HandOver()));
        EXPECT_EQ(saved.SmtpSender, sender);
        EXPECT_EQ(saved.RunCommands, other.RunCommands);
        EXPECT_EQ(saved.BlockRequests.size(), std::string_view(name) == "a block request");
    }
}

// The window gives a save up at its bound while its write hangs on the share; the hook holds the
// write there. Given up before its copy is put in place, the copy never lands (it once landed
// when the share answered, after "failed"); caught while it is put in place, it may land, and
// the message says so.
TEST_F(SettingsEditTest, ASaveGivenUpAtItsBoundLandsOnlyWhereItsMessageSaysItMayConcurrencyTest) {
    // Rows: where the write is held, an earlier copy of this viewer is there to be replaced.
    const std::pair<bool, bool> rows[] = {{false, false}, {false, true}, {true, false}};
    for (const auto& [holdWhilePlacing, earlierCopy] : rows) {
        SCOPED_TRACE(testing::Message() << holdWhilePlacing << earlierCopy);
        RemoveTree(HandOver());
        CTarvellApp& app = Connected();
        if (earlierCopy) ASSERT_EQ(EditSettings(app, {}), EditResult::Saved);
        std::binary_semaphore held{0}, release{0};
        app.Document().SetPlacingHook([&](bool placing) {
            if (placing != holdWhilePlacing) return;
            held.release();
            release.acquire();
        });
        std::thread worker;
        app.SetBlockingRunner([&](std::function<bool()> work, std::function<bool()> giveUp)
                                  -> std::optional<bool> {
            if (!giveUp) return work();  // the reload answers at once
            worker = std::thread([work = std::move(work)] { work(); });
            held.acquire();  // the bound comes while the write is held
            EXPECT_EQ(giveUp(), !holdWhilePlacing);
            return std::nullopt;
        });
        const EditResult result =
            EditSettings(app, [](CTarvellDoc& doc) { doc.EmailSubject = "late"; });
        EXPECT_NE(app.Document().Fields().EmailSubject, "late");
        release.release();
        worker.join();
        if (holdWhilePlacing) {
            EXPECT_EQ(result, EditResult::SaveUnanswered);
            EXPECT_THAT(std::string(LoadString(EditResultMessage(result))),
                        ::testing::HasSubstr("may still be taken"));
        } else {
            EXPECT_EQ(result, EditResult::SaveFailed);
            CTarvellDoc copy;
            EXPECT_EQ(FileExists(HandOver()) && copy.LoadFromFile(HandOver()), earlierCopy);
            EXPECT_NE(copy.EmailSubject, "late");
            EXPECT_FALSE(FileExists(HandOver() + ".tmp"));
        }
        app.SetBlockingRunner(nullptr);
    }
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

TEST_F(SettingsEditTest, ATakeOverBetweenAttemptsStillLoads) {
    // A copy the viewer left is there when the reload begins and cannot be read; the service
    // takes it over (and writes its own file) while the reload waits for its second attempt.
    SteppingClock clock;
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
}

}  // namespace
}  // namespace tarvell
