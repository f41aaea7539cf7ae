#pragma once

#include <string>
#include <string_view>

namespace Vantor {

// The two crossings between wide text (paths, properties, log and interface
// texts) and narrow UTF-8 (options, process arguments, XML, network data).
// Wide text is treated as a sequence of 16-bit units, as on Windows: decoding
// never yields a unit above 0xFFFF, and encoding writes each unit on its own.

// Bytes below 0x80 are copied; lead bytes 0xC0-0xDF, 0xE0-0xEF and 0xF0-0xF7
// open 2, 3 and 4 byte sequences whose value is truncated to 16 bits. A byte
// above 0xF7 (which leaves an open sequence open), a stray continuation byte
// and a sequence cut short by an ASCII byte or by the end of the text each
// give one '?'. A lead byte inside an unfinished sequence silently starts a
// new one.
std::wstring utf8ToWide(std::string_view utf8);

// Each 16-bit unit becomes 1, 2 or 3 bytes. Where wchar_t is 32 bits wide, a
// character above 0xFFFF is first split into its UTF-16 surrogate pair, so the
// bytes are those a 16-bit build writes for the same text.
std::string wideToUtf8(std::wstring_view wide);

} // namespace Vantor
