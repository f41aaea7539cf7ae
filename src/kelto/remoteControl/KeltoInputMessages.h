#pragma once

#include "remoteControl/InputMessageFactory.h"

namespace Vantor::KeltoRemoteControl {

// The game's input messages, from the generated message table: what the
// remote-control protocol decodes for this game. Filled once, on first use,
// by whichever thread comes first.
const RemoteControl::InputMessageFactory& inputMessages();

} // namespace Vantor::KeltoRemoteControl
