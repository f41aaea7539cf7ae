#include "platform/PathEncoding.h"

namespace Vantor::platform {

// Windows paths are wide natively: nothing to convert.
void initialisePathEncoding() {}

} // namespace Vantor::platform
