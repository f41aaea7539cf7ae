#include "platform/WindowsInstaller.h"

#include <cctype>

namespace Vantor::platform {

namespace {

const char COMPONENTS_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\";

// The 32 digits of a braced code, in upper case; empty for anything else.
std::string codeDigits(std::string_view code)
{
    constexpr size_t kBracedLength = 38;
    if (code.size() != kBracedLength || code.front() != '{' || code.back() != '}')
        return {};
    std::string digits;
    for (size_t at = 1; at + 1 < code.size(); ++at) {
        const auto c = static_cast<unsigned char>(code[at]);
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (c != '-')
                return {};
        } else if (std::isxdigit(c)) {
            digits += static_cast<char>(std::toupper(c));
        } else {
            return {};
        }
    }
    return digits;
}

} // namespace

WindowsInstaller& WindowsInstaller::system()
{
    static WindowsInstaller installer;
    return installer;
}

std::string packedInstallerCode(std::string_view bracedCode)
{
    const std::string digits = codeDigits(bracedCode);
    if (digits.empty())
        return {};
    // The first three groups are numbers of 4, 2 and 2 bytes, written in
    // reverse; the last eight bytes each have their two digits swapped.
    const auto reversed = [&digits](size_t from, size_t count) {
        const std::string group = digits.substr(from, count);
        return std::string(group.rbegin(), group.rend());
    };
    std::string packed = reversed(0, 8) + reversed(8, 4) + reversed(12, 4);
    for (size_t at = 16; at < digits.size(); at += 2) {
        packed += digits[at + 1];
        packed += digits[at];
    }
    return packed;
}

std::string componentKeyPath(std::string_view componentCode)
{
    const std::string packed = packedInstallerCode(componentCode);
    return packed.empty() ? std::string() : COMPONENTS_KEY + packed;
}

} // namespace Vantor::platform
