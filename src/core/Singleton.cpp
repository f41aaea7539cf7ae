/*
 * The lock is built on the first call, so static initialisers may use it.
 */
#include "core/Singleton.h"

namespace Vantor {

std::recursive_mutex& singletonLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace Vantor
