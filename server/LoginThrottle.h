// Bounds what password checks can cost: failed logins are counted per client address and per
// serial number (known or not, so the answer tells nothing about which serials exist), and past
// a limit further attempts are refused without hashing until the window has passed; at most a
// few checks hash at once, so logins cannot take every core from the other requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::server {

struct LoginLimits {
    int failuresPerAddress = 20;
    int failuresPerSerial = 10;
    std::chrono::seconds window{300};
    size_t concurrentChecks = 0;  // 0: one fewer than the cores, at least one
};

class LoginThrottle {
  public:
    explicit LoginThrottle(LoginLimits limits);

    // Seconds until `address` and `serial` may try again, or nullopt when they may now.
    std::optional<int> RetryAfter(std::string_view address, std::string_view serial);
    void RecordFailure(std::string_view address, std::string_view serial);

    // Holds one of the few places for a password check while it lives.
    class Slot {
      public:
        explicit Slot(LoginThrottle& owner);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

      private:
        LoginThrottle& owner_;
    };

  private:
    using Clock = std::chrono::steady_clock;
    struct Window {
        Clock::time_point start;
        int failures = 0;
    };
    std::optional<int> Blocked(std::map<std::string, Window, std::less<>>& counts,
                               std::string_view key, int limit, Clock::time_point now);
    void Count(std::map<std::string, Window, std::less<>>& counts, std::string_view key,
               Clock::time_point now);

    LoginLimits limits_;
    std::mutex mutex_;
    std::map<std::string, Window, std::less<>> byAddress_;
    std::map<std::string, Window, std::less<>> bySerial_;
    std::condition_variable slotFree_;
    size_t checksRunning_ = 0;
};

}  // namespace kivra::server
