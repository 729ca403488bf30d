#include "service/alerts/CScanAlertsEmail.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <tuple>

#include "platform/DateText.h"
#include "platform/ManualResetEvent.h"
#include "platform/RecursiveLock.h"
#include "platform/Text.h"
#include "platform/WorkerThread.h"
#include "platform/smtp/CSmtpClient.h"
#include "shared/AlertKey.h"
#include "shared/AlertTarget.h"
#include "service/actionlinks/LinkToken.h"
#include "service/alerts/AlertText.h"
#include "service/alerts/MailSettings.h"

namespace tarvell {
namespace {

constexpr const char* kButtonCell =
    "<table width=\"120\" cellspacing=\"0\" cellpadding=\"0\" "
    "style=\"color:black;background-color:#ECE9D8;"
    "border-left:1px solid #ECE9D8;border-top:1px solid #ECE9D8;border-right:1px solid #716F64;"
    "border-bottom:1px solid #716F64;font:normal normal normal 10pt arial\"><tr><td "
    "align=\"center\" "
    "height=\"25\" style=\"border-left:1px solid white;border-top:1px solid white;border-right:1px "
    "solid "
    "#ACA899;border-bottom:1px solid #ACA899\"><a style=\"color:black;text-decoration:none\" "
    "href=\"";
constexpr const char* kCellFont = "<font size=\"2\" color=\"#535353\" face=\"arial\">";
constexpr const char* kTestCategory = "Test Alert";

// A whole decimal number without sign; nullopt for anything else.
std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "HH:MM:SS" as seconds of the day; nullopt when it is not that form.
std::optional<int> ParseClockTime(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const auto h = ParseDecimal(text.substr(0, 2));
    const auto m = ParseDecimal(text.substr(3, 2));
    const auto s = ParseDecimal(text.substr(6, 2));
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return static_cast<int>(*h * 3600 + *m * 60 + *s);
}

std::tm LocalTm(std::int64_t seconds) {
    std::tm out{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &out);
    return out;
}

bool SameDate(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// The recipient address of an entry: the text before the first "|".
std::string RecipientAddress(const std::string& entry) { return SplitTargetEntry(entry).target; }

bool IsBlockingAlert(const CAlertItem& alert) {
    return alert.Description == "Manual Blocking" || alert.Description == "System Blocking";
}

}  // namespace

std::string HtmlText(std::string_view text) { return EscapeHtml(text); }

std::string HtmlLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ServiceLinkAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "127.0.0.1";
    std::string found;
    for (const ifaddrs* it = list; it != nullptr && found.empty(); it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) found = text;
    }
    ::freeifaddrs(list);
    return found.empty() ? "127.0.0.1" : found;
}

std::string LinkMailHtml(const std::string& htmlBody, const std::vector<LinkButton>& buttons) {
    std::string html = "<p style=\"font:normal normal normal 10pt arial\">" + htmlBody +
                       "<br><hr></p>\r\n" + "<table width=\"260\"><tr>\r\n";
    for (std::size_t i = 0; i < buttons.size() && i < 2; ++i) {
        html += i == 0 ? "<td align=\"left\">" : "<td align=\"right\">";
        html += kButtonCell;
        html += HtmlText(buttons[i].link) + "\">" + buttons[i].caption +
                "</a></td></tr></table></td>\r\n";
    }
    html += "</tr></table>\r\n";
    html +=
        "<p style=\"font:normal normal normal 8pt arial\">Each link can be used once, within 7 "
        "days of this "
        "mail, and only while the port holds the event of this mail.</p>\r\n";
    static_assert(kLinkLifeSeconds == 7 * 24 * 3600, "the text above names the links' life");
    return html;
}

bool InScheduleWindow(const std::vector<std::string>& schedule, const std::tm& now,
                      const std::function<std::tm(std::int64_t)>& localTime) {
    const int nowOfDay = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec;
    for (const std::string& entry : schedule) {
        const std::size_t first = entry.find('/');
        const std::size_t second = first == std::string::npos ? first : entry.find('/', first + 1);
        if (second == std::string::npos) continue;
        const auto day = ParseDecimal(std::string_view(entry).substr(0, first));
        const auto start =
            ParseClockTime(std::string_view(entry).substr(first + 1, second - first - 1));
        const auto end = ParseClockTime(std::string_view(entry).substr(second + 1));
        if (!day || !start || !end) continue;
        bool today = *day == 0 || *day == now.tm_wday + 1;
        if (!today && *day > 7) today = SameDate(localTime(*day), now);
        if (today && *start <= nowOfDay && nowOfDay <= *end) return true;
    }
    return false;
}

std::int64_t LocalMidnight(std::int64_t seconds) {
    std::tm tm = LocalTm(seconds);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::int64_t AddLocalDays(std::int64_t midnight, int days) {
    std::tm tm = LocalTm(midnight);
    tm.tm_mday += days;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string ReportHtml(const std::string& title, std::int64_t dayStart,
                       const std::vector<ReportRow>& rows,
                       const std::array<std::int32_t, 9>& columns) {
    const auto shown = static_cast<int>(
        std::count_if(columns.begin(), columns.end(), [](std::int32_t c) { return c != 0; }));
    std::string html =
        "<p><font size=\"5\" color=\"#EB2800\" face=\"arial\"><b>Tarvell</b></font><br>"
        "<font size=\"1\" color=\"#535353\" face=\"arial\"><b>" +
        HtmlText(title) + " for " + FormatUserDate(dayStart) + "</b></font></p>\r\n" +
        "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr>";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] == 0) continue;
        html += std::string("<td bgcolor=\"#DDDDDD\" style=\"border:1px solid #C1C1C1\">") +
                kCellFont + "&nbsp;" + kReportColumnNames[c] + "</font></td>";
    }
    html += "</tr>\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        html += i % 2 == 0 ? "<tr bgcolor=\"#FFFFFF\">" : "<tr bgcolor=\"#F1F1F1\">";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c] == 0) continue;
            html += "<td>";
            html += kCellFont;
            html += "&nbsp;";
            html += HtmlText(rows[i].values[c]);
            html += "</font></td>";
        }
        html += "</tr>\r\n";
    }
    if (rows.empty()) {
        html += "<tr><td align=\"center\" colspan=\"" + std::to_string(shown) + "\">" + kCellFont +
                "No alerts found for the selected report.</font></td></tr>";
    }
    html += "</font></table>\r\n";
    return html;
}

// ---- the lanes

namespace {

// Runs `say` and drops what it throws: a log line that cannot be made (memory that runs out)
// costs that line, never what the caller was recording.
template <typename Say>
void Quietly(Say&& say) noexcept {
    try {
        say();
    } catch (...) {
    }
}

}  // namespace

class CScanAlertsEmail::Lane : public WorkerThread {
public:
    explicit Lane(CScanAlertsEmail& owner) : owner_(owner) {
        // A stop of the channel (or of the lane) ends a dialogue at once, as a passing failure.
        client_.SetStopEvents({&StopEvent(), &owner_.StopEvent()});
        SetLog([&owner](const std::string& line) { owner.engine_.Log(line); });
    }
    ~Lane() override { StopAndJoin(); }

    // Any thread: appends the mails, which cannot fail. A lane whose dialogues hang keeps at
    // most kMaxPendingMails new mails too; the oldest fall out.
    void Add(MailList& mails) noexcept {
        MailList dropped;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            fresh_.splice(fresh_.end(), mails);
            while (fresh_.size() > kMaxPendingMails)
                dropped.splice(dropped.end(), fresh_, fresh_.begin());
        }
        work_.Set();
        for (const Mail& mail : dropped) Drop(mail);
    }
    void Wake() { work_.Set(); }
    std::size_t Pending() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return pending_.size();
    }
    std::optional<std::int64_t> NextRetryAt() const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::optional<std::int64_t> next;
        for (const Mail& mail : pending_)
            if (!next || mail.nextTry < *next) next = mail.nextTry;
        return next;
    }

    // Takes out the mails of `address`, in their order, unless the lane is in a dialogue with
    // that recipient: when it is in another's, or (`idleToo`) in none. False when none came.
    bool Release(const std::string& address, bool idleToo, MailList& fresh,
                 MailList& waiting) noexcept {
        std::lock_guard<std::mutex> guard(mutex_);
        if (dialogue_ ? dialogue_->address == address : !idleToo) return false;
        for (auto it = fresh_.begin(); it != fresh_.end();) {
            const auto next = std::next(it);
            if (it->address == address) fresh.splice(fresh.end(), fresh_, it);
            it = next;
        }
        for (auto it = pending_.begin(); it != pending_.end();) {
            const auto next = std::next(it);
            if (it->address == address) {
                if (it == retryAt_) retryAt_ = next;  // where the mail being tried goes back
                waiting.splice(waiting.end(), pending_, it);
            }
            it = next;
        }
        return !fresh.empty() || !waiting.empty();
    }
    // Takes the mails Release gave, new ones and waiting ones, behind its own.
    void Give(MailList& fresh, MailList& waiting) noexcept {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            fresh_.splice(fresh_.end(), fresh);
            pending_.splice(pending_.end(), waiting);
        }
        work_.Set();
    }

    // The lane's worker: its thread, or the channel's (or a test's) while it has none; one of
    // them at a time (Serve). An exception leaves the mail it was trying where it was, to be
    // tried first in the next round.
    void SendNew(const CTarvellDoc& settings);
    void RetryDue(const CTarvellDoc& settings, bool enabled);
    // Serves the lane as its worker: waits while another thread does.
    template <class Work>
    void Serve(Work&& work) {
        std::lock_guard<std::mutex> guard(serving_);
        work();
    }

protected:
    void Run() override {
        while (!Stopping()) {
            work_.Reset();
            RunPass([this] {
                const std::shared_ptr<const CTarvellDoc> settings = owner_.engine_.Settings();
                Serve([&] {
                    SendNew(*settings);
                    if (!Stopping()) RetryDue(*settings, owner_.Enabled(*settings));
                });
            });
            work_.WaitFor(owner_.intervalMs_);
        }
    }

private:
    // What one try came to.
    struct Outcome {
        bool done = false;       // delivered, refused for good, or too old to try again
        bool delivered = false;  // the server took it
    };

    bool Stopping() const { return StopRequested() || owner_.StopRequested(); }
    void Drop(const Mail& mail) noexcept {
        Quietly([&] {
            owner_.engine_.Log("E-mail to " + mail.address + " (\"" + mail.subject +
                               "\") is dropped: too many mails wait for the mail server");
        });
        owner_.Done(mail);
    }
    // One try. What throws leaves nothing recorded about the mail; once the client has answered,
    // nothing throws.
    Outcome Attempt(Mail& mail, const CTarvellDoc& settings);
    // Appends the one mail of `one` to the retry list (the oldest falls out when it is full).
    void Wait(MailList& one) noexcept {
        MailList dropped;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (pending_.size() >= kMaxPendingMails)
                dropped.splice(dropped.end(), pending_, pending_.begin());
            pending_.splice(pending_.end(), one);
        }
        for (const Mail& mail : dropped) Drop(mail);
    }

    // The mail in a dialogue, from its taking until its outcome is placed: its recipient's
    // other mails stay on this lane meanwhile.
    class Talking {
    public:
        Talking(Lane& lane, const Mail& mail) : lane_(lane) { lane.dialogue_ = &mail; }  // [mutex_]
        ~Talking() {
            std::lock_guard<std::mutex> guard(lane_.mutex_);
            lane_.dialogue_ = nullptr;
        }

    private:
        Lane& lane_;
    };

    CScanAlertsEmail& owner_;
    smtp::CSmtpClient client_;  // the worker only
    ManualResetEvent work_;     // new mails, or a stop
    // Held by the worker while it serves the lane: the channel's thread serves a lane while it
    // has no thread, and a thread the watch has just started for it waits for the channel's try.
    std::mutex serving_;
    mutable std::mutex mutex_;
    MailList fresh_;                  // [mutex_] mails not yet tried, oldest first
    MailList pending_;                // [mutex_] changed by the worker and by Release
    const Mail* dialogue_ = nullptr;  // [mutex_]
    MailList::iterator retryAt_;      // [mutex_] where the mail being retried stood
};

void CScanAlertsEmail::Lane::SendNew(const CTarvellDoc& settings) {
    while (!Stopping()) {
        MailList taken;
        std::optional<Talking> talking;  // goes before `taken`
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (fresh_.empty()) return;
            taken.splice(taken.end(), fresh_, fresh_.begin());
            talking.emplace(*this, taken.front());
        }
        Mail& mail = taken.front();
        const std::int64_t now = owner_.engine_.clock().Now();
        if (mail.firstTry == 0) mail.firstTry = now;  // a mail tried again keeps its first try
        Outcome outcome;
        try {
            outcome = Attempt(mail, settings);
        } catch (...) {
            std::lock_guard<std::mutex> guard(mutex_);
            fresh_.splice(fresh_.begin(), taken);
            throw;
        }
        if (mail.tally) owner_.Tried(mail, outcome.delivered);
        if (outcome.done) {
            owner_.Done(mail);
            continue;
        }
        mail.wait = kMailFirstRetrySeconds;
        mail.nextTry = now + mail.wait;
        Wait(taken);
    }
}

void CScanAlertsEmail::Lane::RetryDue(const CTarvellDoc& settings, bool enabled) {
    std::size_t tried = 0;
    while (tried < kMaxRetriesPerCycle && !Stopping()) {
        const std::int64_t now = owner_.engine_.clock().Now();
        MailList due;
        std::optional<Talking> talking;  // goes before `due`
        MailList expired;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto it = pending_.begin(); it != pending_.end() && due.empty();) {
                const auto next = std::next(it);
                if (now - it->firstTry >= kMailRetryLifetimeSeconds) {
                    expired.splice(expired.end(), pending_, it);
                } else if (it->nextTry <= now && (enabled || it->test)) {
                    // While the channel is switched off only a test mail is retried.
                    due.splice(due.end(), pending_, it);
                    retryAt_ = next;
                    talking.emplace(*this, due.front());
                }
                it = next;
            }
        }
        for (const Mail& mail : expired) {
            Quietly([&] {
                owner_.engine_.Log("E-mail to " + mail.address + " (\"" + mail.subject +
                                   "\") could not be delivered in 24 hours; it is dropped");
            });
            owner_.Done(mail);
        }
        if (due.empty()) return;
        ++tried;
        Outcome outcome;
        try {
            outcome = Attempt(due.front(), settings);
        } catch (...) {
            std::lock_guard<std::mutex> guard(mutex_);
            pending_.splice(retryAt_, due);  // still due: tried again in the next round
            throw;
        }
        if (outcome.done) {
            owner_.Done(due.front());
            continue;
        }
        Mail& mail = due.front();
        mail.wait = std::min(mail.wait * 2, kMailLongestRetrySeconds);
        mail.nextTry = owner_.engine_.clock().Now() + mail.wait;
        std::lock_guard<std::mutex> guard(mutex_);
        pending_.splice(retryAt_, due);
        // The server is most likely away: the other waiting mails are tried in the next round,
        // so that one dead server costs at most one timeout per round.
        return;
    }
}

CScanAlertsEmail::Lane::Outcome CScanAlertsEmail::Lane::Attempt(Mail& mail,
                                                                const CTarvellDoc& settings) {
    CTarvellFrm& engine = owner_.engine_;
    smtp::SendResult result;
    {
        std::string error;
        const std::optional<smtp::SmtpSettings> smtp =
            MailSettings(settings, engine.ServiceFolder, &error);
        if (!smtp) {
            result.status = smtp::SendStatus::Rejected;
            result.reason = "the mail settings are unusable: " + error;
        } else {
            result = client_.SendMail(*smtp, mail.address, mail.subject, mail.body, mail.html);
        }
    }
    // The outcome stands from here on; what follows only says it.
    switch (result.status) {
        case smtp::SendStatus::Delivered:
            owner_.ReportDelivery(mail.address, true);
            return {true, true};
        case smtp::SendStatus::Rejected:
            Quietly([&] {
                owner_.ReportDelivery(mail.address, false, result.reason + "; the mail is dropped");
            });
            return {true, false};
        case smtp::SendStatus::RetryLater: break;
    }
    if (engine.clock().Now() - mail.firstTry >= kMailRetryLifetimeSeconds) {
        Quietly([&] {
            engine.Log("E-mail to " + mail.address + " (\"" + mail.subject +
                       "\") could not be delivered in 24 hours (" + result.reason +
                       "); it is dropped");
        });
        return {true, false};
    }
    Quietly([&] {
        owner_.ReportDelivery(mail.address, false,
                              result.reason + "; the mail is tried again later");
    });
    return {false, false};
}

// ---- the channel

CScanAlertsEmail::CScanAlertsEmail(CTarvellFrm& engine, std::int64_t intervalMs)
    : AlertChannelThread(engine, engine.EmailQueue, engine.EmailTestFlag, "E-mail", intervalMs),
      intervalMs_(intervalMs) {
    // Their threads are started by Run.
    for (std::size_t i = 0; i < kMailLanes; ++i) lanes_.push_back(std::make_unique<Lane>(*this));
}

CScanAlertsEmail::~CScanAlertsEmail() { StopAndJoin(); }

// A lane started by an earlier run of this thread (an exception ended it) is left as it is; one
// the system refused is the watch's to start.
void CScanAlertsEmail::Run() {
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "E-mail lane %zu", i + 1);
        lanes_[i]->StartWatched(name);
    }
    while (!WaitForStop(intervalMs_)) RunPass([this] { Cycle(); });
    for (const auto& lane : lanes_) {
        lane->RequestStop();
        lane->Wake();
    }
    for (const auto& lane : lanes_) lane->Join();
}

// A lane whose thread could not be started, or ended, is started by the engine's watch, on the
// engine's thread, so it comes while this thread waits for a dialogue too.
void CScanAlertsEmail::WatchOwnThreads() {
    for (const auto& lane : lanes_) lane->StartAgainIfEnded();
}

void CScanAlertsEmail::Cycle() {
    const bool testAsked = engine_.EmailTestFlag.load() != 0;
    TakeOnce();
    Spread();
    // A lane without a thread is served from this one meanwhile, so that no mail waits in a lane
    // that nobody sends from.
    const std::shared_ptr<const CTarvellDoc> settings = engine_.Settings();
    SendUnthreaded(*settings);
    const bool enabled = Enabled(*settings);
    for (const auto& lane : lanes_)
        if (!lane->IsRunning()) lane->Serve([&] { lane->RetryDue(*settings, enabled); });
    {
        // A mark that could not be recorded before is recorded now.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!doneThrough_.empty()) AdvanceMark();
    }
    if ((enabled || testAsked) && (settings->DailyReport != 0 || settings->WeeklyReport != 0))
        CheckReports(*settings);
}

std::size_t CScanAlertsEmail::PendingMails() const {
    std::size_t n = 0;
    for (const auto& lane : lanes_) n += lane->Pending();
    return n;
}

std::optional<std::int64_t> CScanAlertsEmail::NextRetryAt() const {
    std::optional<std::int64_t> next;
    for (const auto& lane : lanes_) {
        const std::optional<std::int64_t> due = lane->NextRetryAt();
        if (due && (!next || *due < *next)) next = due;
    }
    return next;
}

void CScanAlertsEmail::Post(MailList mails, const std::string& key,
                            std::unique_ptr<CAlertItem> reportCopy) {
    // First what can fail: the alert's entry among the open ones and its report copy as spare
    // nodes, and an entry for every recipient not yet busy.
    decltype(open_) openNode;
    ObjectMap<CAlertItem> reportNode;
    std::string mark;
    if (!key.empty()) {
        openNode.try_emplace(AlertKeyOrder(key), key, 0);
        if (reportCopy) reportNode.try_emplace(key, std::move(reportCopy));
        mark = engine_.DeliveredMark(queue_);
        if (mark.empty()) mark = "0.0";  // nothing recorded yet: every logged alert is after it
    }
    std::array<MailList, kMailLanes> byLane;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        try {
            for (const Mail& mail : mails) busy_.try_emplace(mail.address);
        } catch (...) {
            std::erase_if(busy_, [](const auto& entry) { return entry.second.mails == 0; });
            throw;
        }
        // Then the hand-over, which cannot fail. A recipient not yet busy goes to the least
        // loaded lane with a thread: one served by the channel's thread (its own was refused)
        // waits behind every other such lane.
        for (Mail& mail : mails) {
            Busy& busy = busy_.find(mail.address)->second;
            if (busy.mails == 0) busy.lane = LeastLoadedLane();
            ++busy.mails;
            ++load_[busy.lane];
            mail.lane = busy.lane;
        }
        if (!key.empty()) {
            if (doneThrough_.empty()) doneThrough_.swap(mark);
            auto placed = open_.insert(openNode.extract(openNode.begin()));
            placed.position->second.second += mails.size();  // the same key again adds to it
        }
    }
    if (!reportNode.empty()) {
        RecursiveGuard guard(engine_.MailLock);
        auto placed = engine_.ReportStore.insert(reportNode.extract(reportNode.begin()));
        if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
    }
    while (!mails.empty()) {
        const std::size_t lane = mails.front().lane;
        byLane[lane].splice(byLane[lane].end(), mails, mails.begin());
    }
    for (std::size_t i = 0; i < lanes_.size(); ++i)
        if (!byLane[i].empty()) lanes_[i]->Add(byLane[i]);
    Spread();
}

// A recipient whose lane is in another recipient's dialogue (one that may hang for its whole
// timeout), or has no thread, goes with its mails to an idle lane that runs, so that once lanes
// are back no recipient waits for another's server. Its mails keep their order; one of its own
// under way keeps it where it is, as a recipient has one dialogue at a time.
void CScanAlertsEmail::Spread() noexcept {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [address, busy] : busy_) {
        std::size_t idle = 0;
        while (idle < lanes_.size() && (load_[idle] != 0 || !lanes_[idle]->IsRunning())) ++idle;
        if (idle == lanes_.size()) return;
        MailList fresh, waiting;
        Lane& from = *lanes_[busy.lane];
        if (busy.lane == idle || !from.Release(address, !from.IsRunning(), fresh, waiting))
            continue;
        for (MailList* moved : {&fresh, &waiting})
            for (Mail& mail : *moved) {
                --load_[mail.lane];
                ++load_[idle];
                mail.lane = idle;
            }
        busy.lane = idle;
        lanes_[idle]->Give(fresh, waiting);
    }
}

void CScanAlertsEmail::SendUnthreaded(const CTarvellDoc& settings) {
    for (const auto& lane : lanes_)
        if (!lane->IsRunning()) lane->Serve([&] { lane->SendNew(settings); });
}

std::size_t CScanAlertsEmail::LeastLoadedLane() const noexcept {
    std::size_t best = kMailLanes;
    for (const bool threaded : {true, false}) {
        for (std::size_t i = 0; i < lanes_.size(); ++i)
            if (lanes_[i]->IsRunning() == threaded &&
                (best == kMailLanes || load_[i] < load_[best]))
                best = i;
        if (best != kMailLanes) return best;
    }
    return 0;
}

void CScanAlertsEmail::Done(const Mail& mail) noexcept {
    std::lock_guard<std::mutex> guard(mutex_);
    if (const auto found = busy_.find(mail.address); found != busy_.end()) {
        --load_[mail.lane];  // a recipient's lane may have changed since (Spread)
        if (--found->second.mails == 0) busy_.erase(found);
    }
    if (mail.key.empty()) return;  // a test alert's or a report's: not in the alert log
    const auto open = open_.find(AlertKeyOrder(mail.key));
    if (open != open_.end() && open->second.second > 0) --open->second.second;
    AdvanceMark();
}

void CScanAlertsEmail::Tried(const Mail& mail, bool delivered) noexcept {
    std::lock_guard<std::mutex> guard(mutex_);
    TestTally& tally = *mail.tally;
    ++tally.tried;
    if (delivered) ++tally.delivered;
    if (tally.tried == tally.mails) {
        Quietly([&] {
            engine_.Log("E-mail test alert " + tally.key + " delivered to " +
                        std::to_string(tally.delivered) + " of " + std::to_string(tally.mails) +
                        " recipients");
        });
    }
}

void CScanAlertsEmail::MarkDelivered(const std::string&) {
    std::lock_guard<std::mutex> guard(mutex_);
    AdvanceMark();
}

void CScanAlertsEmail::AdvanceMark() noexcept {
    while (!open_.empty() && open_.begin()->second.second == 0) {
        std::string& key = open_.begin()->second.first;
        if (AlertKeyOrder(doneThrough_) < AlertKeyOrder(key)) doneThrough_.swap(key);
        open_.erase(open_.begin());
    }
    // Not recorded now (no memory, a disk failure): the next round records it.
    Quietly([&] { engine_.NoteDelivered(queue_, doneThrough_); });
}

void CScanAlertsEmail::Deliver(const std::string& key, const CAlertItem& alert,
                               const CTarvellDoc& settings) {
    const AlertTextSources sources = LookUpAlertTexts(engine_, alert);
    const std::string description = ExpandEventText(sources.descriptionText, alert, sources);
    const std::string subject = ExpandAlertMacros(settings.EmailSubject, alert, key, sources);
    const bool test = alert.Category == kTestCategory;

    // The blocking test looks at the alert's type, so a customised cause text keeps the links.
    const bool blocking =
        (settings.EmailUnblockLink != 0 || settings.EmailDeleteLink != 0) && IsBlockingAlert(alert);
    bool scheduled = false;
    if (!blocking && settings.EmailScheduleDeleteLink != 0 && settings.PreventionEnabled != 0 &&
        !settings.PreventionSchedule.empty()) {
        Clock& clock = engine_.clock();
        scheduled = InScheduleWindow(settings.PreventionSchedule, clock.LocalTime(clock.Now()),
                                     [&clock](std::int64_t s) { return clock.LocalTime(s); });
    }
    std::string body;
    bool html = false;
    if (blocking || scheduled) {
        const std::vector<LinkButton> buttons = Buttons(key, alert, settings, blocking);
        if (!buttons.empty()) {
            const std::string htmlBody = HtmlLineBreaks(
                ExpandAlertMacros(settings.EmailBody, alert, key, sources, &HtmlText));
            body = LinkMailHtml(htmlBody, buttons);
            html = true;
        }
    }
    if (!html) body = ExpandAlertMacros(settings.EmailBody, alert, key, sources);

    MailList mails;
    for (const std::string& entry : settings.EmailRecipients) {
        const TargetDecision decision = TargetMatchesAlert(entry, alert, description);
        if (!decision.deliver || decision.target.empty()) continue;
        Mail& mail = mails.emplace_back();
        mail.address = decision.target;
        mail.subject = subject;
        mail.body = body;
        mail.html = html;
        mail.test = test;
        if (!test) mail.key = key;
    }
    if (test) {
        // Logged once every mail had its first try.
        auto tally = std::make_shared<TestTally>();
        tally->key = key;
        tally->mails = mails.size();
        for (Mail& mail : mails) mail.tally = tally;
        if (mails.empty())
            engine_.Log("E-mail test alert " + key + " delivered to 0 of 0 recipients");
        Post(std::move(mails));
        return;
    }
    // Which alerts the reports count is decided by the alert itself: a test alert never.
    std::unique_ptr<CAlertItem> reportCopy;
    if (settings.DailyReport != 0 || settings.WeeklyReport != 0)
        reportCopy = std::make_unique<CAlertItem>(alert);
    Post(std::move(mails), key, std::move(reportCopy));
}

std::vector<LinkButton> CScanAlertsEmail::Buttons(const std::string& key, const CAlertItem& alert,
                                                  const CTarvellDoc& settings, bool blocking) {
    std::string error;
    const std::optional<LinkSecret> secret = LoadOrCreateLinkSecret(engine_.ServiceFolder, &error);
    if (!secret) {
        if (!linkTrouble_) {
            engine_.Log("The action-link secret could not be read (" + error +
                        "); alert mails go without action links");
        }
        linkTrouble_ = true;
        return {};
    }
    linkTrouble_ = false;
    const std::string address = linkAddress_.empty() ? ServiceLinkAddress() : linkAddress_;
    const std::string event = alert.SwitchKey + "/" + alert.PortKey;
    // The links act on the event the alert was made from: the one at its port while its MAC is
    // the alert's (a later event of the port gets mails of its own).
    LinkBinding binding{"", alert.SourceMac, engine_.clock().Now() + kLinkLifeSeconds};
    {
        RecursiveGuard lock(engine_.EngineLock);
        const auto found = engine_.EventMap.find(event);
        if (found != engine_.EventMap.end() && found->second->SourceMac == alert.SourceMac)
            binding.dateKey = found->second->DateKey;
    }
    std::vector<LinkButton> buttons;
    auto add = [&](const char* action, const char* caption) {
        std::string link = MakeActionLink(address, *secret, event, action, key, binding);
        if (!link.empty()) buttons.push_back({caption, std::move(link)});
    };
    if (blocking) {
        if (settings.EmailUnblockLink != 0) add("None", "Unblock Only");
        if (settings.EmailDeleteLink != 0) add("Delete", "Unblock &amp; Delete");
    } else {
        add("Delete", "Delete Event");
    }
    if (buttons.empty()) {
        engine_.Log("Action links for alert " + key + " could not be made (its port " + event +
                    " cannot be named in a link); the alert is mailed without them");
    }
    return buttons;
}

// ---- reports

void CScanAlertsEmail::CheckReports() { CheckReports(*engine_.Settings()); }

void CScanAlertsEmail::CheckReports(const CTarvellDoc& settings) {
    Clock& clock = engine_.clock();
    const std::int64_t now = clock.Now();
    std::int64_t lastDaily = now;
    std::int64_t lastWeekly = now;
    {
        RecursiveGuard guard(engine_.MailLock);
        // An empty (or unreadable) date is taken as now, so no report goes out on the first day.
        if (const auto v = ParseDecimal(engine_.LastDailyReport)) lastDaily = *v;
        else engine_.LastDailyReport = std::to_string(now);
        if (const auto v = ParseDecimal(engine_.LastWeeklyReport)) lastWeekly = *v;
        else engine_.LastWeeklyReport = std::to_string(now);
    }
    const std::tm today = clock.LocalTime(now);
    auto laterDay = [&](std::int64_t stored) {
        const std::tm then = clock.LocalTime(stored);
        return std::tie(today.tm_year, today.tm_mon, today.tm_mday) >
               std::tie(then.tm_year, then.tm_mon, then.tm_mday);
    };
    const std::int64_t dayStart = LocalMidnight(now);
    if (laterDay(lastDaily)) {
        {
            RecursiveGuard guard(engine_.MailLock);
            engine_.LastDailyReport = std::to_string(dayStart);
        }
        if (settings.DailyReport != 0) BuildReport(1, "daily report", dayStart, settings);
    }
    if (today.tm_wday == 0 && laterDay(lastWeekly)) {
        {
            RecursiveGuard guard(engine_.MailLock);
            engine_.LastWeeklyReport = std::to_string(dayStart);
        }
        if (settings.WeeklyReport != 0) BuildReport(7, "weekly report", dayStart, settings);
        // Alerts of today stay: they belong to the next reports. A key of another form would
        // never be reported; it goes too.
        RecursiveGuard guard(engine_.MailLock);
        std::erase_if(engine_.ReportStore, [dayStart](const auto& entry) {
            const std::int64_t seconds = AlertKeyOrder(entry.first).first;
            return seconds < dayStart || seconds == INT64_MAX;
        });
    }
}

void CScanAlertsEmail::BuildReport(int days, const std::string& title, std::int64_t dayStart) {
    BuildReport(days, title, dayStart, *engine_.Settings());
}

void CScanAlertsEmail::BuildReport(int days, const std::string& title, std::int64_t dayStart,
                                   const CTarvellDoc& settings) {
    const std::int64_t periodStart = AddLocalDays(dayStart, -days);
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, CAlertItem>> selected;
    {
        RecursiveGuard guard(engine_.MailLock);
        for (const auto& [key, alert] : engine_.ReportStore) {
            const auto order = AlertKeyOrder(key);
            if (order.first >= periodStart && order.first < dayStart)
                selected.emplace_back(order, *alert);
        }
    }
    // Newest first by seconds and counter; equal keys cannot occur in one map.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ReportRow> rows;
    rows.reserve(selected.size());
    for (const auto& [order, alert] : selected) {
        const AlertTextSources sources = LookUpAlertTexts(engine_, alert);
        ReportRow row;
        row.values[0] = FormatUserDateTime(order.first);
        row.values[1] = alert.DeviceName;
        row.values[2] = alert.DeviceIp;
        row.values[3] = alert.DevicePort;
        row.values[4] = alert.DeviceLocation;
        row.values[5] = alert.SourceMac;
        row.values[6] = alert.SourceIp;
        row.values[7] = alert.SourceName;
        row.values[8] = ExpandEventText(sources.descriptionText, alert, sources);
        rows.push_back(std::move(row));
    }
    const std::string html = ReportHtml(title, dayStart, rows, settings.ReportColumns);
    MailList mails;
    for (const std::string& entry : settings.EmailRecipients) {
        std::string address = RecipientAddress(entry);
        if (address.empty()) continue;
        Mail& mail = mails.emplace_back();
        mail.address = std::move(address);
        mail.subject = "Tarvell - " + title;
        mail.body = html;
        mail.html = true;
    }
    Post(std::move(mails));
    SendUnthreaded(settings);
}

}  // namespace tarvell
