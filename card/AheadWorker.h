// One piece of work at a time on a helper thread, started ahead of the moment its result is
// needed, so that it overlaps what the caller does meanwhile (DigestAhead, TemporaryFileAhead).
// The thread starts with the first piece of work: a caller that never needs one starts none.
//
// Start and Finish belong to one calling thread. What the work writes, the caller reads after
// Finish: the lock between them orders the two.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kivra {

class AheadWorker {
  public:
    AheadWorker() = default;
    // Waits for work in progress (a caller that cannot wait lets it know first), then stops.
    ~AheadWorker();
    AheadWorker(const AheadWorker&) = delete;
    AheadWorker& operator=(const AheadWorker&) = delete;

    // Starts `work` unless work is queued or running (false then). A finished piece nobody has
    // taken counts as taken.
    bool Start(std::function<void()> work);
    // Whether work was started and not taken yet.
    bool Started();
    // Waits until the started work has run and takes it; false when none was started.
    bool Finish();

  private:
    enum class State { Idle, Queued, Running, Done };

    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    bool stopping_ = false;
    std::function<void()> work_;
    std::thread helper_;
};

}  // namespace kivra
