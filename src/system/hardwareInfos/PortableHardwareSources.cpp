#include "system/hardwareInfos/PortableHardwareSources.h"

#include "core/TextConversion.h"
#include "platform/UserLocale.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>

#include <optional>

namespace fs = boost::filesystem;

namespace Vantor {

HardwareEntries workingVolumeEntries()
{
    const fs::space_info space = fs::space(FilesystemUtility::workingDirectory());
    return {{"DISK_SIZE", std::to_string(space.capacity)}, {"DISK_FREE", std::to_string(space.free)}};
}

HardwareEntries userLanguageEntries()
{
    const std::optional<std::wstring> name = platform::userLocaleName();
    if (!name || name->size() != 5)
        return {};
    return {{"USER_LANGUAGE", wideToUtf8(name->substr(0, 2))}};
}

} // namespace Vantor
