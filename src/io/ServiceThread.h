#pragma once

#include "core/WorkerThread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

#include <functional>
#include <optional>

namespace Vantor::io {

// The home of a local service: an I/O context run on a thread of its own
// until the service stops it. The service's sockets and callbacks all live
// on that thread; other threads reach them through post().
class ServiceThread {
public:
    ServiceThread() = default;
    ~ServiceThread() { end(); }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    boost::asio::io_context& context() { return context_; }

    // Runs body on a new thread; a thread of an earlier run, already told to
    // stop, is collected first. body calls runContext() to serve.
    void start(std::function<void()> body);
    // Serves until stopContext(), even while nothing is pending.
    void runContext() { context_.run(); }
    void post(std::function<void()> work);
    // From the thread itself or any other.
    void stopContext();
    // Stops the context and waits for the thread, unless called on it. Its
    // owner calls this first thing in its destructor, while the members the
    // thread's work uses still exist.
    void end();

    bool isCurrentThread() const { return thread_.isCurrent(); }
    bool joinable() const { return thread_.joinable(); }
    // Waits for the thread to end, at most that long; true when it has.
    bool joinFor(int milliseconds);

private:
    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> workGuard_;
    WorkerThread thread_;
};

} // namespace Vantor::io
