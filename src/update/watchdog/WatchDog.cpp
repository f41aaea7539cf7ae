#include "update/watchdog/WatchDog.h"
