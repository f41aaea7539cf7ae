#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace Vantor {

// The listeners of one source, not owned, each kept once. Any thread may add,
// remove or notify. A notification runs under the list's lock, which is
// recursive so that a listener may add or remove itself (or notify again)
// from inside one; it walks a copy, so such a change never moves the list
// under the loop and takes effect from the next notification.
template <class Listener>
class ListenerList {
public:
    void add(Listener* listener)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
            listeners_.push_back(listener);
    }

    void remove(Listener* listener)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    }

    // Calls notification(listener&) for each listener, in the order added.
    template <class Notification>
    void notify(Notification notification)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::vector<Listener*> listeners = listeners_;
        for (Listener* listener : listeners)
            notification(*listener);
    }

private:
    std::recursive_mutex mutex_;
    std::vector<Listener*> listeners_;
};

} // namespace Vantor
