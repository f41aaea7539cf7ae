#include "events/ListenerList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using Vantor::ListenerList;

namespace {

struct Listener {
    std::string name;
    std::function<void(Listener&)> onNotified = {};
};

// Each listener once, in the order added; a change made from inside a
// notification takes effect from the next one.
TEST(ListenerListTest, KeepsEachListenerOnceAndToleratesChangesFromInsideANotification)
{
    ListenerList<Listener> list;
    std::string heard;
    Listener second{"second"};
    Listener first{"first", [&](Listener& self) {
                       list.remove(&self);
                       list.add(&second);
                   }};
    Listener third{"third"};
    list.add(&first);
    list.add(&second);
    list.add(&first);
    list.add(&third);

    const auto record = [&heard](Listener& listener) {
        heard += listener.name + " ";
        if (listener.onNotified)
            listener.onNotified(listener);
    };
    list.notify(record);
    EXPECT_EQ(heard, "first second third ");
    heard.clear();
    list.notify(record);
    EXPECT_EQ(heard, "second third ");
}

} // namespace
