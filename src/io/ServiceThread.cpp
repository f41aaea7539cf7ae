#include "io/ServiceThread.h"

#include <boost/asio/post.hpp>

namespace Vantor::io {

void ServiceThread::end()
{
    if (!thread_.joinable())
        return;
    context_.stop();
    if (isCurrentThread())
        thread_.detach();
    else
        thread_.join();
}

void ServiceThread::start(std::function<void()> body)
{
    if (thread_.joinable() && !isCurrentThread())
        thread_.join();
    context_.restart();
    workGuard_.emplace(context_.get_executor());
    thread_ = boost::thread(std::move(body));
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
    if (!thread_.joinable())
        return true;
    return thread_.try_join_for(boost::chrono::milliseconds(milliseconds));
}

} // namespace Vantor::io
