#pragma once

#include <boost/thread/thread.hpp>

#include <chrono>
#include <functional>
#include <mutex>

namespace Vantor {

// The life of one worker thread, the same for every worker of the program:
// started with a body, asked to stop by a boost interruption, waited for a
// bounded time, and left to finish alone (detached) when it does not end in
// time. The owner logs what it makes of the outcome.
//
// Every member may be called from any thread, the worker's own included. A
// bounded wait holds the object for at most its timeout; the unbounded
// join() holds it not at all.
class WorkerThread {
public:
    WorkerThread() = default;
    // A thread still there is detached: destroying never blocks, and never
    // ends the program as destroying a joinable thread would.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body on a new thread. The thread of an earlier start is waited
    // for first (owners that must not wait detach it before).
    void start(std::function<void()> body);
    void interrupt();
    // True when no thread is there or it ended within the timeout.
    bool join(std::chrono::milliseconds timeout);
    // Waits for the thread to end; called on the thread itself, detaches it.
    void join();
    // interrupt() then join(timeout); a thread that did not end in time is
    // detached. True when it ended (or none was there).
    bool stop(std::chrono::milliseconds timeout);
    void detach();

    bool joinable() const;
    // Whether the caller runs on the thread this object holds: false once
    // it was detached or joined, as for a boost::thread.
    bool isCurrent() const;

private:
    boost::thread take();
    void forgetId();

    mutable std::mutex mutex_; // guards thread_
    boost::thread thread_;
    // Kept apart so the worker can ask isCurrent() while another thread waits.
    mutable std::mutex idMutex_;
    boost::thread::id id_;
};

} // namespace Vantor
