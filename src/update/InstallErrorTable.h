#pragma once

#include <boost/filesystem/path.hpp>

#include <exception>
#include <memory>

namespace Vantor {

class AbstractUpdateError;

// What the player is told when an archive's install manifest failed with an
// exception: each manifest failure has its error (a locked file, a missing
// file, a bad CRC, a broken manifest, ...), anything else is the updater's
// own fault. Each is logged as it is translated.
class InstallErrorTable {
public:
    // failure holds the exception; extractDir is where the archive was
    // extracted. A thread interruption is not a failure, and an exception
    // of no known kind is not the table's to judge: both are rethrown.
    static std::shared_ptr<AbstractUpdateError> errorFor(const std::exception_ptr& failure,
                                                         const boost::filesystem::path& extractDir);
};

} // namespace Vantor
