/*
 * Removes what a manifest names below the installation, either one path or everything that matches
 * a wildcard pattern. For a pattern, execute turns the text into a regular expression, collects
 * the matching entries through the directory tree and hands each to removePath, which also serves
 * the single path. Errors of the file system end up in local error codes and do not change the
 * result of 0.
 */
#include "patch/actions/ManifestRemoveAction.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestXml.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>

namespace Vantor {

namespace fs = boost::filesystem;

ManifestRemoveAction::ManifestRemoveAction(std::wstring name, bool subdirs, bool regexp)
    : ManifestAction(REMOVE), name_(std::move(name)), subdirs_(subdirs), regexp_(regexp)
{
}

std::shared_ptr<ManifestAction> ManifestRemoveAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> name = ManifestXml::attribute(element, "name");
    if (!name) {
        LOG_ERROR(L"No name attribute in Remove Action");
        return nullptr;
    }
    return std::make_shared<ManifestRemoveAction>(*name, ManifestXml::booleanAttribute(element, "subdirs"),
                                                  ManifestXml::booleanAttribute(element, "regexp"));
}

std::wstring ManifestRemoveAction::describe() const
{
    return L"Remove " + name_ + (subdirs_ ? L" and subdirectories" : L"");
}

int ManifestRemoveAction::execute(const InstallationContext& context)
{
    if (!regexp_) {
        removePath(context.installedPath(name_));
        return 0;
    }
    boost::wregex regex;
    try {
        // A pattern the regex library rejects is logged and removes nothing.
        regex.assign(globToRegex(name_));
    } catch (const boost::regex_error& error) {
        LOG_ERROR(L"Remove pattern %s refused : %s", name_, utf8ToWide(error.what()));
        return 0;
    }
    // Matches are gathered before the first removal, so no directory is changed while it is being
    // iterated.
    std::vector<fs::path> matches;
    collectMatches(fs::path(context.basePath), regex, matches);
    for (const fs::path& match : matches)
        removePath(match);
    return 0;
}

// Escaping has to come first: done after the wildcards, it would also escape the dots and braces
// they expand to. For example "data*.k?p" becomes "data*\.k?p" and then "data.*\.k.{1}p".
std::wstring ManifestRemoveAction::globToRegex(const std::wstring& name)
{
    static const std::wstring special = L".[]{}()\\+|^$";
    std::wstring regex;
    for (const wchar_t c : name) {
        if (special.find(c) != std::wstring::npos)
            regex += L'\\';
        regex += c;
    }
    std::wstring result;
    for (const wchar_t c : regex) {
        if (c == L'*')
            result += L".*";
        else if (c == L'?')
            result += L".{1}";
        else
            result += c;
    }
    return result;
}

void ManifestRemoveAction::collectMatches(const fs::path& directory, const boost::wregex& regex,
                                          std::vector<fs::path>& out)
{
    boost::system::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const fs::path& entry = it->path();
        // The status is that of the link itself, so a link to a directory is not entered and
        // cannot lead the recursion in circles. An error ends this directory's loop, while the
        // levels above go on.
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error)
            break;
        if (!fs::is_regular_file(status) && !fs::is_directory(status) && !fs::is_symlink(status))
            continue;
        // The whole path has to match, base directory included. As ".*" also spans separators,
        // "*.tmp" finds files at any depth.
        if (boost::regex_match(entry.wstring(), regex))
            out.push_back(entry);
        else if (fs::is_directory(status))
            collectMatches(entry, regex, out);
    }
}

void ManifestRemoveAction::removePath(const fs::path& path) const
{
    boost::system::error_code error;
    // Asking about the link itself means that a link whose target is gone still counts as existing
    // and gets removed.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status))
        return;
    // A directory with content needs subdirs_; an empty one goes on to the plain removal below.
    if (fs::is_directory(status) && !fs::is_empty(path, error)) {
        if (subdirs_)
            fs::remove_all(path, error);
        else
            LOG_ERROR(L">> Tentative de suppression d'un repertoire non vide, mais parametre subdirs=true non specifie");
        return;
    }
    // A link goes as a link; forceRemove would look through it.
    if (fs::is_symlink(status))
        fs::remove(path, error);
    else
        FilesystemUtility::forceRemove(path);
}

} // namespace Vantor
