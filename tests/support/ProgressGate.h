#pragma once

#include <chrono>
#include <boost/thread/thread.hpp>

#include <condition_variable>
#include <functional>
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

    struct Outcome {
        bool interrupted = false;
        bool finished = false;
    };
    // Runs work on a thread whose reports arrive at this gate, interrupts
    // that thread while it waits in its first report, and tells how the work
    // ended.
    Outcome interruptAtFirstReport(const std::function<void()>& work)
    {
        Outcome outcome;
        boost::thread worker([&] {
            try {
                work();
                outcome.finished = true;
            } catch (const boost::thread_interrupted&) {
                outcome.interrupted = true;
            }
        });
        const bool reported = waitForFirstCall();
        worker.interrupt();
        release();
        worker.join();
        if (!reported)
            outcome.finished = outcome.interrupted = false;
        return outcome;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool released_ = false;
};

} // namespace Vantor::test
