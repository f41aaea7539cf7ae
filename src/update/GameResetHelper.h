#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>

#include <string>
#include <vector>

namespace Vantor {

// Removes an old installation's files, keeping what the server's keep-filters
// name. Filters are wildcard patterns ('*' any text, separators included;
// '?' one character) matched, case-sensitively, against the whole path of an
// entry relative to the cleaned directory.
class GameResetHelper {
public:
    struct Filter {
        std::wstring expression;
        boost::wregex regex;
    };
    using FilterList = std::vector<Filter>;

    // Removes everything below directory that no filter keeps. Only real
    // directories are walked: a symbolic link is removed as a link and never
    // followed, so nothing outside the directory is touched. The running
    // program's own files (its executable, log, options and components file)
    // are always kept. File-system errors end the walk and reach the caller.
    static void clean(const boost::filesystem::path& directory, const std::wstring& filtersText);
    // Tokens separated by tab, comma or line feed; empty tokens are skipped.
    static FilterList parseFilters(const std::wstring& filtersText);
    static std::wstring wildcardToRegex(const std::wstring& pattern);
    static bool isKept(const std::wstring& relativePath, const FilterList& filters);
    static void cleanDirectory(const boost::filesystem::path& directory, const std::wstring& relativePath,
                               const FilterList& filters);
};

} // namespace Vantor
