/*
 * Translates a captured exception into the update error to be reported, by rethrowing it and
 * letting the catch clauses sort it by type. Specific manifest failures come first and carry their
 * details into the error object; more general handlers follow, and the two broadest share one
 * runtime error at the end. The order of the clauses is part of the logic, since the first one
 * that fits wins.
 */
#include "update/InstallErrorTable.h"

#include "core/AbstractUpdateError.h"
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionException.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/exceptions.hpp>

namespace Vantor {

std::shared_ptr<AbstractUpdateError> InstallErrorTable::errorFor(const std::exception_ptr& failure,
                                                                 const boost::filesystem::path& extractDir)
{
    const boost::filesystem::path manifestPath = extractDir / Manifest::kFileName;
    try {
        // Rethrowing is the way to reach the type held by an exception_ptr. failure must not be
        // null, as rethrowing a null pointer is undefined.
        std::rethrow_exception(failure);
    } catch (const ManifestActionFileLockedException& exception) {
        LOG_ERROR(L"Exception [ActionFileLocked] catchee durant l'execution de l'action : file %s is locked",
                  exception.file);
        return std::make_shared<FileLockUpdateError>(exception.file);
    } catch (const ManifestActionSymlinkCreationException& exception) {
        LOG_ERROR(L"Exception [SymlinkCreation] catchee durant l'execution de l'action : Unable to create symlink %s %s",
                  exception.linkPath, exception.targetPath);
        return std::make_shared<SymlinkCreationUpdateError>(exception.linkPath, exception.targetPath);
    } catch (const ManifestActionBadCRCException& exception) {
        LOG_ERROR(L"Exception [ActionBadCRC] catchee durant l'execution de l'action : %s", exception.file);
        return std::make_shared<ActionBadCRCError>(exception.file, exception.expectedCrc, exception.actualCrc);
    } catch (const ManifestActionManifestCorruptedException&) {
        LOG_ERROR(L"Exception [ActionManifestCorrupted] catchee durant l'execution de l'action");
        // The error names the manifest, not a file from the exception, which is why the path is
        // built from extractDir up front.
        return std::make_shared<InvalidPatchUpdateError>(manifestPath.wstring());
    } catch (const ManifestActionMissingFileException& exception) {
        LOG_ERROR(L"Exception [ActionMissingFile] catchee durant l'execution de l'action : %s", exception.file);
        return std::make_shared<MissingFileUpdateError>(exception.file);
    } catch (const ManifestActionRuntimeException&) {
        LOG_ERROR(L"Exception [ActionRuntime] catchee durant l'execution de l'action");
        return std::make_shared<UpdaterRuntimeUpdateError>();
    } catch (const ManifestActionException& exception) {
        // Takes the manifest failures without a clause of their own. A handler for a type derived
        // from this one must stand above it, or it would never be reached.
        LOG_ERROR(L"Exception while executing manifest action : %s", exception.message());
        return std::make_shared<UnflattingUpdateError>(extractDir.wstring(), extractDir.wstring());
    } catch (const boost::thread_interrupted&) {
        // Passes the interruption on to the caller, with no log line and no error object.
        throw;
    } catch (const boost::exception& exception) {
        // Stands before std::exception because exceptions thrown through Boost often derive from
        // both, and the diagnostic text here can include attached details that what() lacks.
        // Neither handler returns, so both continue to the end of the function.
        LOG_ERROR(L"Boost Exception while executing manifest action : %s",
                  utf8ToWide(boost::diagnostic_information(exception)));
    } catch (const std::exception& exception) {
        LOG_ERROR(L"std::exception while executing manifest action : %s", utf8ToWide(exception.what()));
    }
    // Reached only from the two handlers above. A type that matches no clause leaves the function
    // as an exception instead.
    return std::make_shared<UpdaterRuntimeUpdateError>();
}

} // namespace Vantor
