#pragma once

#include "PublishOptions.h"

#include <iosfwd>

namespace Vantor::publish {

// Publishes the releases into the output directory: reads and checks every
// input first (a bad-input error before anything is written), builds the
// new tree beside the output directory, then puts it in the output's place
// in one step. The summary goes to summary.
void publish(const PublishOptions& options, std::ostream& summary);

} // namespace Vantor::publish
