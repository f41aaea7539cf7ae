#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vantor::test {

// Holds a worker inside a progress report until the test releases it, so a
// test can act (interrupt, stop) while the work is known to be under way.
class ProgressGate {
public:
    // Called from the worker's report: counts it and waits for release().
    void arrive()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    bool waitForFirstCall(std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return calls_ > 0; });
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    int calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool released_ = false;
};

} // namespace Vantor::test
