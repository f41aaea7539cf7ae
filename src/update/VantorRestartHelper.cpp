/*
 * Carries the self-replacement across two processes, which share the executable's directory and
 * the file name passed on the command line. The first process launches the downloaded program; the
 * second clears the old file away, renames itself into its place and launches the result. Each
 * failed file step ends the second half with false before anything is started.
 */
#include "update/VantorRestartHelper.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"

#include <boost/filesystem/operations.hpp>

namespace Vantor::VantorRestartHelper {

namespace fs = boost::filesystem;

namespace {

std::string absoluteUtf8(const fs::path& path)
{
    return wideToUtf8(fs::absolute(path).wstring());
}

} // namespace

// VantorUpdateProcess downloads to this same path, so VANTOR_TEMP_FILE must not change between the
// download and the start.
std::wstring tempVantorPath()
{
    const std::wstring name = VantorConfiguration::getInstance()->getProperty(L"VANTOR_TEMP_FILE");
    return (FilesystemUtility::executableDirectory() / name).wstring();
}

bool startTempVantor()
{
    LOG_TRACE(L"Path to real binary: %s",
              FilesystemUtility::relativeToWorkingDirectory(FilesystemUtility::executablePath()).wstring());
    const std::wstring temp = tempVantorPath();
    LOG_TRACE(L"Path to temp binary: %s", FilesystemUtility::relativeToWorkingDirectory(temp).wstring());

    ProcessCall call;
    call.executable = absoluteUtf8(temp);
    // The running program's actual file name is passed on, so a copy started as my.exe is replaced
    // as my.exe, whatever the configuration calls it.
    call.arguments = {"--rename", wideToUtf8(FilesystemUtility::executableFileName())};
    ProcessManager::getInstance()->startProcess(std::move(call));
    return true;
}

bool renameTempVantor(const std::wstring& name)
{
    const fs::path working = FilesystemUtility::workingDirectory();
    const fs::path self = FilesystemUtility::relativeToWorkingDirectory(FilesystemUtility::executablePath());
    const fs::path target =
        FilesystemUtility::relativeToWorkingDirectory(FilesystemUtility::executableDirectory()) / name;
    LOG_INFO(L"Copying temp vantor to real one:\n\tin %s:\n\t%s -> %s", working.wstring(), self.wstring(),
             target.wstring());

    // This must come before the removal below: with both paths the same, clearing the target would
    // take away the very file that is to be renamed.
    if (FilesystemUtility::samePath(self.wstring(), target.wstring())) {
        LOG_ERROR(L"Trying to copy an vantor as himself... Useless");
        return false;
    }

    // The old program may still be ending and hold its file: the forced
    // removal moves such a file out of the way.
    if (FilesystemUtility::exists(target)) {
        if (!FilesystemUtility::forceRemove(target)) {
            LOG_ERROR(L"%s still exists. Can't rename updater!", target.wstring());
            return false;
        }
        LOG_INFO(L"Old file %s removed", target.wstring());
    }

    if (!FilesystemUtility::renameFile(self, target, true)) {
        LOG_ERROR(L"Rename %s -> %s fail. Updater not renamed!", self.wstring(), target.wstring());
        return false;
    }

    // The rename's own result is not enough; the target must be seen on disk before it is
    // launched.
    if (!FilesystemUtility::exists(target)) {
        LOG_ERROR(L"File %s not present after rename. Updater not renamed!", target.wstring());
        return false;
    }
    LOG_INFO(L"New vantor renamed as %s", target.wstring());
    ProcessCall call;
    call.executable = absoluteUtf8(target);
    // The constant holds the bare word, so the dash is added here: "replaced" becomes "-replaced".
    call.arguments = {"-" + wideToUtf8(kJustReplacedSwitch)};
    ProcessManager::getInstance()->startProcess(std::move(call));
    return true;
}

} // namespace Vantor::VantorRestartHelper
