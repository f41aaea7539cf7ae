/*
 * Packs the hardware entries into a single command-line argument. The entries become lines of
 * text, the bytes of that text become base64, and only then is the result widened, when it holds
 * nothing but ASCII.
 */
#include "system/hardwareInfos/SysinfosArgument.h"

#include "core/TextConversion.h"

#include <cstdint>

namespace Vantor {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the first `characters` characters of the 24-bit group.
void appendGroup(std::string& out, uint32_t group, int characters)
{
    for (int i = 0; i < characters; ++i)
        out += kAlphabet[(group >> (18 - 6 * i)) & 0x3F];
}

} // namespace

std::string base64WithoutPadding(std::string_view bytes)
{
    std::string out;
    // The exact length, 4/3 of the input rounded up: 1 byte gives 2, 2 give 3, 3 give 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through uint8_t keeps a byte above 0x7F from being sign-extended over its
        // neighbours' bits.
        const uint32_t group = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8)
            | static_cast<uint8_t>(bytes[i + 2]);
        appendGroup(out, group, 4);
    }
    // One byft byte left has 8 bits and needs 2 characters; two have 16 and need 3.
    const size_t rest = bytes.size() - i;
    if (rest == 1)
        appendGroup(out, static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16, 2);
    else if (rest == 2)
        appendGroup(out, (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8), 3);
    return out;
}

std::string sysinfosText(const HardwareEntries& entries)
{
    std::string text;
    for (const auto& [key, value] : entries) {
        if (key == "MAC_ADDRESS")
            continue;
        text += key;
        text += ':';
        text += value;
        text += '\n';
    }
    return text;
}

std::wstring sysinfosArgument(const HardwareEntries& entries)
{
    return L"--sysinfos=" + utf8ToWide(base64WithoutPadding(sysinfosText(entries)));
}

} // namespace Vantor
