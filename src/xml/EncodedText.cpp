/*
 * Turns hexadecimal and base64 text into values by shifting digits in from the left, four or six
 * bits at a time; neither function reports malformed input to its caller.
 */
#include "xml/EncodedText.h"

namespace Vantor::EncodedText {

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

uint32_t parseHexadecimal(std::string_view text)
{
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        value = (value << 4) | digit;
    }
    return value;
}

std::string decodeBase64(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        const int value = base64Value(c);
        if (value < 0)
            continue;
        // No more than six unused bits are waiting when a digit arrives, so the 24-bit mask drops
        // just bits already written out. "TWFu" gives 19, 22, 5 and 46, which come out as the
        // bytes 0x4D, 0x61 and 0x6E.
        bits = ((bits << 6) | static_cast<uint32_t>(value)) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    return bytes;
}

} // namespace Vantor::EncodedText
