/*
 * Runs an event loop: other threads append to a locked queue and wake the loop, which takes events
 * out one at a time and hands each to the subclass or runs the function it carries. run() records
 * its thread, so executeInThread() can tell whether to call directly or to post. A stop request
 * ends the waiting, after which the queue is drained once more before onStop().
 */
#include "events/EventHandler.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"

#include <boost/thread/exceptions.hpp>

#include <exception>

namespace Vantor {

void EventHandler::postEvent(EventPtr event)
{
    if (stopRequested_)
        return;
    {
        boost::lock_guard<boost::mutex> guard(queueMutex_);
        queue_.push_back(std::move(event));
    }
    wakeUp_.notify_all();
}

void EventHandler::run(int waitMs)
{
    // Set before onStart(), so executeInThread() called from there already runs its function
    // directly.
    loopThread_ = boost::this_thread::get_id();
    running_ = true;
    stopRequested_ = false;
    onStart();
    while (!stopRequested_) {
        {
            boost::unique_lock<boost::mutex> lock(queueMutex_);
            if (queue_.empty()) {
                try {
                    wakeUp_.wait_for(lock, boost::chrono::milliseconds(waitMs));
                } catch (...) {
                    LOG_INFO(L"test");
                }
            }
        }
        processQueue();
    }
    // Handles events queued between the last pass and the stop request.
    processQueue();
    onStop();
    running_ = false;
}

void EventHandler::stop()
{
    {
        // Under the queue lock, so a loop about to wait cannot miss the wake-up.
        boost::lock_guard<boost::mutex> guard(queueMutex_);
        stopRequested_ = true;
    }
    wakeUp_.notify_all();
}

bool EventHandler::isRunning() const
{
    // Turns false as soon as a stop is requested, while remaining events and onStop() may still be
    // running.
    return running_ && !stopRequested_;
}

void EventHandler::executeInThread(std::function<void()> function)
{
    if (boost::this_thread::get_id() == loopThread_.load()) {
        // Runs ahead of events still queued, and an exception goes to the caller.
        function();
        return;
    }
    postEvent(std::make_shared<ExecuteInThreadEvent>(std::move(function)));
}

void EventHandler::processQueue()
{
    for (;;) {
        EventPtr event;
        {
            boost::lock_guard<boost::mutex> guard(queueMutex_);
            if (queue_.empty())
                return;
            event = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called without the lock, so a handler can post events itself; they are handled in this
        // same pass.
        dispatch(event);
    }
}

void EventHandler::dispatch(const EventPtr& event)
{
    // The event must not be null. One of kind EVENT_EXECUTE_IN_THREAD that is no
    // ExecuteInThreadEvent is ignored.
    try {
        if (event->kind != EVENT_EXECUTE_IN_THREAD)
            handleEvent(event);
        else if (auto* carrier = dynamic_cast<ExecuteInThreadEvent*>(event.get()))
            carrier->execute();
    } catch (int value) {
        LOG_ERROR(L"Exception catchee dans la boucle d'event de l'EventHandler : %i", value);
    } catch (const char* text) {
        LOG_ERROR(L"Exception catchee dans la boucle d'event de l'EventHandler : %s", utf8ToWide(text ? text : ""));
    } catch (const wchar_t* text) {
        LOG_ERROR(L"Exception catchee dans la boucle d'event de l'EventHandler %s", std::wstring(text ? text : L""));
    } catch (const boost::thread_interrupted&) {
        LOG_ERROR(L"Exception catchee - Thread interrompu");
    } catch (const std::exception& error) {
        LOG_ERROR(L"std::Exception catchee dans la boucle d'event de l'EventHandler");
        LOG_ERROR(L"Exception : %s", utf8ToWide(error.what()));
    } catch (...) {
        LOG_ERROR(L"std::Exception catchee dans la boucle d'event de l'EventHandler - aucune information");
    }
}

} // namespace Vantor
