#pragma once

#include "update/UpdateEventListener.h"
#include "update/watchdog/WatchDogListener.h"

namespace Vantor {

// Placeholder until the watchdog is written.
class WatchDog : public UpdateEventListener {
public:
    explicit WatchDog(WatchDogListener* listener);
    ~WatchDog() override;
    void start();
    void stop();
};

} // namespace Vantor
