#include "core/WorkerThread.h"

namespace Vantor {

WorkerThread::~WorkerThread()
{
    detach();
}

void WorkerThread::start(std::function<void()> body)
{
    join();
    std::lock_guard<std::mutex> lock(mutex_);
    // A start from another thread between the join and here is waited for too.
    if (thread_.joinable())
        thread_.join();
    // Held until the id is known: a body asking isCurrent() at once waits
    // for it rather than hear no.
    std::lock_guard<std::mutex> idLock(idMutex_);
    thread_ = boost::thread(std::move(body));
    id_ = thread_.get_id();
}

void WorkerThread::interrupt()
{
    std::lock_guard<std::mutex> lock(mutex_);
    thread_.interrupt();
}

bool WorkerThread::join(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable())
        return true;
    return thread_.try_join_for(boost::chrono::milliseconds(timeout.count()));
}

void WorkerThread::join()
{
    if (isCurrent()) {
        detach();
        return;
    }
    // Waited for outside the lock: the worker may still call members of
    // this object on its way out.
    boost::thread taken = take();
    if (taken.joinable())
        taken.join();
}

bool WorkerThread::stop(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable())
        return true;
    thread_.interrupt();
    if (thread_.try_join_for(boost::chrono::milliseconds(timeout.count())))
        return true;
    thread_.detach();
    forgetId();
    return false;
}

void WorkerThread::detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable())
        thread_.detach();
    forgetId();
}

bool WorkerThread::joinable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable();
}

bool WorkerThread::isCurrent() const
{
    std::lock_guard<std::mutex> lock(idMutex_);
    return id_ == boost::this_thread::get_id();
}

boost::thread WorkerThread::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    forgetId();
    return std::move(thread_);
}

void WorkerThread::forgetId()
{
    std::lock_guard<std::mutex> idLock(idMutex_);
    id_ = boost::thread::id();
}

} // namespace Vantor
