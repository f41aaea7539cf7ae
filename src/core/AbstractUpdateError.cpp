/*
 * Assignment between update errors, which copies the kind alone.
 */
#include "core/AbstractUpdateError.h"

namespace Vantor {

AbstractUpdateError& AbstractUpdateError::operator=(const AbstractUpdateError& other)
{
    kind_ = other.kind_;
    return *this;
}

} // namespace Vantor
