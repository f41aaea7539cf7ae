#include "io/ServiceThread.h"

#include <boost/asio/post.hpp>

namespace Vantor::io {

void ServiceThread::end()
{
    if (!thread_.joinable())
        return;
    context_.stop();
    // From the thread itself, it is detached instead.
    thread_.join();
}

void ServiceThread::start(std::function<void()> body)
{
    // The earlier thread must be off the context before it restarts; from
    // that thread itself, it is detached instead.
    thread_.join();
    context_.restart();
    workGuard_.emplace(context_.get_executor());
    thread_.start(std::move(body));
}

void ServiceThread::post(std::function<void()> work)
{
    boost::asio::post(context_, std::move(work));
}

void ServiceThread::stopContext()
{
    workGuard_.reset();
    context_.stop();
}

bool ServiceThread::joinFor(int milliseconds)
{
    return thread_.join(std::chrono::milliseconds(milliseconds));
}

} // namespace Vantor::io
