/*
 * Gives actions their shared helpers: log names for types, a file checksum comparison, and the
 * base exception's construction.
 */
#include "patch/ManifestAction.h"

#include "CheckSumToolkit.h"
#include "core/TextConversion.h"
#include "patch/ManifestActionException.h"

namespace Vantor {

std::wstring typeName(ManifestActionType type)
{
    switch (type) {
    case ADD: return L"ADD";
    case PATCH: return L"PATCH";
    case REMOVE: return L"REMOVE";
    case MOVE: return L"MOVE";
    case EXEC: return L"EXEC";
    case SYMLINK: return L"SYMLINK";
    case RESTART_SYSTEM: return L"RESTART_SYSTEM";
    case SPLIT_ARCHIVE: return L"SPLIT_ARCHIVE";
    case REGROUP_ARCHIVE: return L"REGROUP_ARCHIVE";
    case REGISTER_COMPONENT: return L"REGISTER_COMPONENT";
    }
    // Reached only by a value outside the enum, such as 10; having no default case lets compilers
    // warn about an unhandled type.
    return L"Unknown Type";
}

bool ManifestAction::checkCrc(const boost::filesystem::path& path, uint32_t expectedCrc,
                              CheckSumListener* checkSumListener)
{
    return CheckSumToolkit::computeFileCrc(path, checkSumListener) == expectedCrc;
}

// what_ is converted from message_, so message_ must stay declared first in the class.
ManifestActionException::ManifestActionException(std::wstring message)
    : message_(std::move(message)), what_(wideToUtf8(message_))
{
}

} // namespace Vantor
