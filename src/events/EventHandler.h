#pragma once

#include "events/Event.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <functional>
#include <list>

namespace Vantor {

// A queue of events handled one by one, in posting order, on the thread that
// runs the loop. Any thread may post, stop or ask for a function to be run on
// the loop thread; an exception escaping a handler is logged and the loop
// goes on.
class EventHandler : public IEventHandler {
public:
    EventHandler() = default;
    ~EventHandler() override = default;

    // Dropped once a stop was requested.
    void postEvent(EventPtr event) override;
    // Runs the loop on the calling thread until stop(), waking at least every
    // waitMs milliseconds; events posted before the stop are still handled.
    void run(int waitMs);
    // Asks the loop to end; does not wait for it.
    void stop();
    bool isRunning() const;
    // On the loop thread the function runs at once; elsewhere it is queued
    // behind the events already posted.
    void executeInThread(std::function<void()> function);

protected:
    // Every event whose kind is not EVENT_EXECUTE_IN_THREAD.
    virtual void handleEvent(EventPtr event) = 0;
    virtual void onStart() {}
    virtual void onStop() {}

private:
    void processQueue();
    void dispatch(const EventPtr& event);

    std::list<EventPtr> queue_;
    boost::mutex queueMutex_;
    boost::condition_variable wakeUp_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    std::atomic<boost::thread::id> loopThread_{};
};

} // namespace Vantor
