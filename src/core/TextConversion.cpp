/*
 * Converts text in both directions without reporting errors: malformed UTF-8 yields question marks
 * and decoding goes on. Decoding is one pass over the bytes, carrying the value gathered so far
 * and the number of continuation bytes still due. Encoding passes each 16-bit unit to
 * appendUnit(). No state outlives a call, so a sequence split over two calls is not joined.
 */
#include "core/TextConversion.h"

#include "platform/PathEncoding.h"

#include <cstdint>

namespace Vantor {

namespace {
// Every program and test that handles text links this file, so paths built
// from wide text are converted exactly before main() runs.
const bool pathEncodingReady = (platform::initialisePathEncoding(), true);
} // namespace

std::wstring utf8ToWide(std::string_view utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    uint32_t value = 0;
    int pending = 0; // continuation bytes still expected
    for (unsigned char byte : utf8) {
        if (byte < 0x80) {
            if (pending > 0) {
                out.push_back(L'?');
                pending = 0;
            }
            out.push_back(static_cast<wchar_t>(byte));
        } else if (byte < 0xC0) {
            if (pending == 0) {
                out.push_back(L'?');
                continue;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC,
            // stored once pending reaches 0.
            value = (value << 6) | (byte & 0x3F);
            if (--pending == 0)
                out.push_back(static_cast<wchar_t>(value & 0xFFFF));
        } else if (byte < 0xE0) {
            value = byte & 0x1F;
            pending = 1;
        } else if (byte < 0xF0) {
            value = byte & 0x0F;
            pending = 2;
        } else if (byte < 0xF8) {
            value = byte & 0x07;
            pending = 3;
        } else {
            // Never part of a sequence: marks itself and leaves an open
            // sequence open.
            out.push_back(L'?');
        }
    }
    if (pending > 0)
        out.push_back(L'?');
    return out;
}

namespace {

// Expects at most 0xFFFF, the most that three bytes hold here; 0x20AC gives E2 82 AC.
void appendUnit(std::string& out, uint32_t unit)
{
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

} // namespace

std::string wideToUtf8(std::wstring_view wide)
{
    std::string out;
    out.reserve(wide.size() * 3);
    for (wchar_t ch : wide) {
        auto code = static_cast<uint32_t>(ch);
        if (code > 0xFFFF) {
            // For example 0x1F600 leaves 0xF600, whose upper and lower ten bits give 0xD83D and
            // 0xDE00.
            code -= 0x10000;
            appendUnit(out, 0xD800 | ((code >> 10) & 0x3FF));
            appendUnit(out, 0xDC00 | (code & 0x3FF));
        } else {
            appendUnit(out, code);
        }
    }
    return out;
}

} // namespace Vantor
