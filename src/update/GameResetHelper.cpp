/*
 * Empties a directory tree except for entries that match a keep-filter and the files the running
 * program itself needs. The filter text is turned into regular expressions once, then a recursive
 * walk goes depth first and decides on each entry by its path relative to the starting directory.
 * Contents are handled before their directory, so a directory is considered for removal only after
 * it has become empty.
 */
#include "update/GameResetHelper.h"

#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "system/FilesystemUtility.h"
#include "update/ComponentsConfigFileReaderWriter.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

// The running program's own files: removing them breaks the next start (the
// executable) or loses what the program is writing right now.
std::vector<fs::path> ownFiles()
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    std::vector<fs::path> files;
    for (const fs::path& file : {FilesystemUtility::executablePath(),
                                 fs::path(configuration.getProperty(L"VANTOR_LOGGING_FILE")),
                                 fs::path(configuration.getProperty(L"CONFIGURATION_FILE")),
                                 fs::path(ComponentsConfigFileReaderWriter::kFileName)}) {
        // A property without a value gives an empty path, which names no file to protect. Relative
        // paths, such as the components file, are resolved against the current directory when
        // compared.
        if (!file.empty())
            files.push_back(file);
    }
    return files;
}

bool isOwnFile(const fs::path& entry, const std::vector<fs::path>& own)
{
    for (const fs::path& file : own) {
        boost::system::error_code error;
        // Compares the identity of the files on disk, so differently spelled paths to one file
        // still match. An own file that does not exist yet matches nothing.
        if (fs::equivalent(entry, file, error) && !error)
            return true;
    }
    return false;
}

// Builds the text the filters are matched against: "" and "data" give "data"; "data" and "a.txt"
// give "data/a.txt", or "data\a.txt" on Windows. Filters must therefore use the platform's
// separator.
std::wstring joined(const std::wstring& relativePath, const std::wstring& name)
{
    if (relativePath.empty())
        return name;
    return relativePath + std::wstring(1, fs::path::preferred_separator) + name;
}

void walk(const fs::path& directory, const std::wstring& relativePath, const GameResetHelper::FilterList& filters,
          const std::vector<fs::path>& own)
{
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
        const fs::path entry = it->path();
        const std::wstring rel = joined(relativePath, entry.filename().wstring());
        // Asks about the entry itself rather than a link's target; a link to a directory would
        // otherwise be walked.
        const fs::file_status status = fs::symlink_status(entry);
        if (fs::is_directory(status)) {
            walk(entry, rel, filters, own);
            // Something inside was kept, so the directory must stay. One that is now empty still
            // goes through the filter and own-file tests below.
            if (!fs::is_empty(entry))
                continue;
        } else if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            continue;
        }
        // Links skip the own-file test because that comparison follows them: a link to the
        // executable would pass for the executable itself. Only a filter keeps a link.
        if (GameResetHelper::isKept(rel, filters) || (!fs::is_symlink(status) && isOwnFile(entry, own)))
            continue;
        LOG_TRACE(L"[Remove] %s", rel);
        fs::remove(entry);
    }
}

} // namespace

void GameResetHelper::clean(const fs::path& directory, const std::wstring& filtersText)
{
    if (!fs::exists(directory))
        return;
    walk(directory, std::wstring(), parseFilters(filtersText), ownFiles());
}

GameResetHelper::FilterList GameResetHelper::parseFilters(const std::wstring& filtersText)
{
    FilterList filters;
    std::wstring token;
    auto flush = [&] {
        const std::wstring expression = wildcardToRegex(token);
        if (!expression.empty())
            filters.push_back({expression, boost::wregex(expression)});
        token.clear();
    };
    for (wchar_t c : filtersText) {
        if (c == L'\t' || c == L',' || c == L'\n')
            flush();
        else
            token += c;
    }
    // The last token has no separator after it. For "a,,b*" the loop stores "a" and drops the
    // empty token, and this call stores "b.*". Blanks are not trimmed and become part of the
    // pattern.
    flush();
    return filters;
}

// Escapes what a regular expression would interpret and translates the two wildcards: "save?.*"
// becomes "save.{1}\..*". The backslash is escaped as well, so Windows separators match literally.
std::wstring GameResetHelper::wildcardToRegex(const std::wstring& pattern)
{
    static const std::wstring kLiteral = L".[]{}()\\+|^$";
    std::wstring expression;
    for (wchar_t c : pattern) {
        if (kLiteral.find(c) != std::wstring::npos) {
            expression += L'\\';
            expression += c;
        } else if (c == L'*') {
            expression += L".*";
        } else if (c == L'?') {
            expression += L".{1}";
        } else {
            expression += c;
        }
    }
    return expression;
}

bool GameResetHelper::isKept(const std::wstring& relativePath, const FilterList& filters)
{
    for (const Filter& filter : filters) {
        if (boost::regex_match(relativePath, filter.regex)) {
            LOG_TRACE(L"%s match %s : SKIPPING", relativePath, filter.expression);
            return true;
        }
    }
    return false;
}

// relativePath is put before every entry's path, so it must be the place of directory as seen from
// the root the filters are written for. Unlike clean, this makes no existence check, and a missing
// directory throws.
void GameResetHelper::cleanDirectory(const fs::path& directory, const std::wstring& relativePath,
                                     const FilterList& filters)
{
    walk(directory, relativePath, filters, ownFiles());
}

} // namespace Vantor
