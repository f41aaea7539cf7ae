#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <functional>

namespace Vantor {

// Keeps a double click on the play button from starting the game twice: a
// click within five seconds of the last accepted one is ignored.
class PlayGuard {
public:
    using Clock = std::function<boost::posix_time::ptime()>;
    static constexpr int kSecondsBetweenLaunches = 5;

    // Empty clock: the local time.
    explicit PlayGuard(Clock clock = {});

    // Logs the click; true when the game may be started now (the next click
    // is then refused for five seconds).
    bool acceptClick();

private:
    Clock clock_;
    boost::posix_time::ptime nextPlayAllowed_{boost::posix_time::not_a_date_time};
};

} // namespace Vantor
