#pragma once

#include "core/AbstractUpdateErrorNotifier.h"
#include "events/Event.h"

namespace Vantor {

// What Core talks to on the front end's side: events of kinds 6 to 33 and
// update errors to show. The window and the console both implement it.
class UserInterface : public IEventHandler, public AbstractUpdateErrorNotifier {
};

} // namespace Vantor
