/*
 * Puts a freshly built directory in the place of a published one, by one exchange of names where
 * that works and by two renames where it does not.
 */
#include "DirectoryReplacement.h"

#include "platform/NameExchange.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace Vantor::publish {

void replaceDirectory(const fs::path& fresh, const fs::path& out, const NameExchange& exchange)
{
    if (!fs::exists(out)) {
        fs::rename(fresh, out);
        return;
    }
    boost::system::error_code unavailable;
    if (exchange(fresh, out, unavailable)) {
        // After the exchange the name fresh holds the former tree, so this deletes the old
        // content.
        fs::remove_all(fresh);
        return;
    }
    fs::path old = out;
    old += ".publish-old";
    // A directory left here by an interrupted run would make the rename of out fail.
    fs::remove_all(old);
    fs::rename(out, old);
    fs::rename(fresh, out);
    fs::remove_all(old);
}

void replaceDirectory(const fs::path& fresh, const fs::path& out)
{
    replaceDirectory(fresh, out, platform::exchangeNames);
}

} // namespace Vantor::publish
