#include "service/alerts/AlertChannelThread.h"

#include <charconv>
#include <climits>

#include "platform/RecursiveLock.h"
#include "service/alerts/AlertText.h"
#include "shared/AlertKey.h"

namespace tarvell {

AlertChannelThread::AlertChannelThread(CTarvellFrm& engine, ObjectMap<CAlertItem>& queue,
                                       std::atomic<int>& testFlag, std::string name,
                                       std::int64_t intervalMs)
    : engine_(engine),
      queue_(queue),
      testFlag_(testFlag),
      name_(std::move(name)),
      intervalMs_(intervalMs) {}

void AlertChannelThread::Run() {
    while (!WaitForStop(intervalMs_)) RunPass([this] { TakeOnce(); });
}

ObjectMap<CAlertItem>::node_type AlertChannelThread::Take(bool enabled, bool& test) {
    RecursiveGuard guard(engine_.AlertLock);
    test = testFlag_.exchange(0) != 0;
    auto chosen = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (!enabled && it->second->Category != "Test Alert") continue;
        if (chosen == queue_.end() || AlertKeyOrder(it->first) < AlertKeyOrder(chosen->first))
            chosen = it;
    }
    if (chosen == queue_.end() || (!enabled && !test)) return {};
    return queue_.extract(chosen);
}

bool AlertChannelThread::TakeOnce() {
    const std::shared_ptr<const CTarvellDoc> settings = engine_.Settings();
    bool test = false;
    ObjectMap<CAlertItem>::node_type taken = Take(Enabled(*settings), test);
    if (taken.empty()) return false;
    try {
        Deliver(taken.key(), *taken.mapped(), *settings);
    } catch (...) {
        // Back into the queue as it was taken (moving the node in allocates nothing), and the
        // test asked for again, so that the next round takes it first. A target that took it
        // before the failure may get it twice.
        try {
            RecursiveGuard guard(engine_.AlertLock);
            queue_.insert(std::move(taken));  // a copy queued meanwhile under the key stays
            if (test) testFlag_ = 1;
        } catch (...) {
        }
        throw;
    }
    // A test alert is not in the alert log and leaves the record alone.
    if (taken.mapped()->Category != "Test Alert") MarkDelivered(taken.key());
    return true;
}

void AlertChannelThread::ReportDelivery(const std::string& target, bool ok,
                                        const std::string& why) noexcept {
    try {
        std::lock_guard<std::mutex> guard(failingMutex_);
        if (ok) {
            const auto it = failing_.find(target);
            if (it == failing_.end()) return;
            if (it->second) engine_.Log(name_ + " alerts to " + target + " are delivered again");
            failing_.erase(it);
            return;
        }
        auto [it, inserted] = failing_.try_emplace(target, false);
        if (!it->second) {
            engine_.Log(name_ + " alert to " + target + " could not be delivered (" + why +
                        "); later alerts are tried again");
            it->second = true;
        }
    } catch (...) {
        // The line could not be made (memory that runs out): it is said at the next failure,
        // or the next success, instead.
    }
}

std::string ChannelAlertText(const CTarvellFrm& engine, const CAlertItem& alert) {
    const AlertTextSources sources = LookUpAlertTexts(engine, alert);
    return ExpandEventText(sources.descriptionText, alert, sources);
}

}  // namespace tarvell
