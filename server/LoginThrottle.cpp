/*
 * Failure counting and a limit on concurrent checks share one mutex. RecordFailure counts failures
 * in a fixed window per address and per serial; each window starts at its first failure and does
 * not slide. RetryAfter reads both maps through Blocked, which drops a window once it has passed.
 * Slot works as a counting semaphore built on mutex_, slotFree_ and checksRunning_.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

namespace kivra::server {

namespace {

// Counters are dropped once their window has passed; past this many live ones (an attack from
// very many addresses) the oldest half goes, so memory stays bounded.
constexpr size_t kMaxCounters = 100'000;

}  // namespace

LoginThrottle::LoginThrottle(LoginLimits limits) : limits_(limits) {
    // A limit of 0 would make every Slot wait for ever, so it is raised to 1 here.
    limits_.concurrentChecks = std::max<size_t>(limits_.concurrentChecks, 1);
}

std::optional<int> LoginThrottle::Blocked(std::map<std::string, Window, std::less<>>& counts,
                                          std::string_view key, int limit, Clock::time_point now) {
    const auto found = counts.find(key);
    if (found == counts.end()) {
        return std::nullopt;
    }
    const auto end = found->second.start + limits_.window;
    if (now >= end) {
        counts.erase(found);
        return std::nullopt;
    }
    // A limit of 0 or below disables that count. Otherwise the key is blocked from its limit-th
    // failure until the window ends.
    if (limit <= 0 || found->second.failures < limit) {
        return std::nullopt;
    }
    // The wait is rounded up, so 2.1 s left answers 3 and never 0 while the key is still blocked.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(end - now).count());
}

void LoginThrottle::Count(std::map<std::string, Window, std::less<>>& counts, std::string_view key,
                          Clock::time_point now) {
    auto found = counts.find(key);
    if (found == counts.end() || now >= found->second.start + limits_.window) {
        // Only a new or restarted key adds an entry, so the cap is checked only here. Expired
        // windows go first; then the entry with the oldest start is removed one at a time until
        // fewer than 50,000 remain.
        if (counts.size() >= kMaxCounters) {
            std::erase_if(counts, [&](const auto& entry) {
                return now >= entry.second.start + limits_.window;
            });
            while (counts.size() >= kMaxCounters / 2) {
                counts.erase(std::min_element(
                    counts.begin(), counts.end(),
                    [](const auto& a, const auto& b) { return a.second.start < b.second.start; }));
            }
        }
        counts.insert_or_assign(std::string(key), Window{now, 1});
        return;
    }
    ++found->second.failures;
}

std::optional<int> LoginThrottle::RetryAfter(std::string_view address, std::string_view serial) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const auto a = Blocked(byAddress_, address, limits_.failuresPerAddress, now);
    const auto s = Blocked(bySerial_, serial, limits_.failuresPerSerial, now);
    // When both keys are blocked, the longer wait is returned, so a retry after it passes both
    // checks.
    if (a && s) {
        return std::max(*a, *s);
    }
    return a ? a : s;
}

void LoginThrottle::RecordFailure(std::string_view address, std::string_view serial) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    Count(byAddress_, address, now);
    Count(bySerial_, serial, now);
}

LoginThrottle::Slot::Slot(LoginThrottle& owner) : owner_(owner) {
    std::unique_lock lock(owner_.mutex_);
    owner_.slotFree_.wait(lock,
                          [&] { return owner_.checksRunning_ < owner_.limits_.concurrentChecks; });
    ++owner_.checksRunning_;
}

LoginThrottle::Slot::~Slot() {
    {
        std::lock_guard lock(owner_.mutex_);
        --owner_.checksRunning_;
    }
    // The notify comes after the lock is released, so the woken waiter can take the mutex at once.
    owner_.slotFree_.notify_one();
}

}  // namespace kivra::server
