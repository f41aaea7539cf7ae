/*
 * Writes the new content to a neighbouring temporary through a C stream, syncs and closes it, and
 * only then lets it take the target's name.
 */
#include "platform/DurableReplace.h"

#include "platform/OwnFiles.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>

namespace Vantor::platform {

bool replaceFileDurably(const boost::filesystem::path& target, std::string_view content,
                        boost::system::error_code& error)
{
    const boost::filesystem::path temporary = target.string() + ".tmp";
    // Returns false so that a failing step can clean up and report in one statement; its own error
    // code keeps the caller's intact.
    const auto removeTemporary = [&temporary] {
        boost::system::error_code ignored;
        boost::filesystem::remove(temporary, ignored);
        return false;
    };
    std::FILE* file = openOwnFile(temporary, OwnFileOpening{OwnFileMode::Fresh, false, false}, error);
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (!written)
        error = boost::system::errc::make_error_code(boost::system::errc::io_error);
    const bool synced = written && syncToDisk(file, error);
    // The stream is closed even after a failed write, but a close error is recorded only when no
    // earlier one is.
    if (std::fclose(file) != 0 && synced) {
        error = boost::system::errc::make_error_code(boost::system::errc::io_error);
        return removeTemporary();
    }
    if (!synced)
        return removeTemporary();
    if (!replaceDurably(temporary, target, error))
        return removeTemporary();
    return true;
}

} // namespace Vantor::platform
