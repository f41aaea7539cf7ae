/*
 * Opens C streams by the path's native bytes, without conversion.
 */
#include "platform/FileStreams.h"

namespace Vantor::platform {

CFile openCFile(const boost::filesystem::path& path, const char* mode)
{
    return CFile(std::fopen(path.c_str(), mode));
}

} // namespace Vantor::platform
