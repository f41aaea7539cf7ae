#include "platform/FileStreams.h"
#include "platform/WideText_win32.h"

#include <stdio.h>

namespace Vantor::platform {

CFile openCFile(const boost::filesystem::path& path, const char* mode)
{
    // The mode is plain ASCII ("rb", "w+b"...): widening it is exact.
    return CFile(::_wfopen(path.c_str(), detail::widen(mode).c_str()));
}

} // namespace Vantor::platform
