#pragma once

// UTF-8 and the wide text of the Windows functions, for the Windows twins of
// the test support.

#include <filesystem>
#include <string>

namespace Vantor::test {

inline std::wstring widened(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

inline std::string narrowed(const std::wstring& wide)
{
    const std::u8string utf8 = std::filesystem::path(wide).u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace Vantor::test
