/*
 * Keeps settings in an XML tree held in memory, where a dotted or slashed key is a path of nested
 * elements under one root. The typed getters and setters only convert text; they all go through
 * readText and writeText, which walk the tree under the mutex. load fills the tree from the file
 * once, and changes reach the disk only through save. A missing or unparsable value gives the
 * caller's default. Passwords take an extra step through scramble and unscramble, a reversible XOR
 * written as hex digits.
 */
#include "core/Options.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"

#include <vantor/BuildSettings.h>

#include <boost/filesystem/operations.hpp>

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

const std::string kRootName = "Config";
const std::string kScrambleKey = VANTOR_SCRAMBLE_KEY;

// Both separators count the same and empty parts are dropped, so "a.b//c" gives a, b, c. A key
// without names gives an empty list, which leaves readText and writeText at the root element
// itself.
std::vector<std::string> elementNames(const std::string& key)
{
    std::vector<std::string> names;
    std::string current;
    for (char c : key) {
        if (c == '.' || c == '/') {
            if (!current.empty())
                names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        names.push_back(current);
    return names;
}

// The whole text must be a decimal number within the type's range.
template <class Number>
bool parseNumber(const std::string& text, Number& result)
{
    // result is written only on success. A sign alone or an empty text fails at the size check,
    // and a space anywhere fails the digit check.
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size())
        return false;
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
        // Checking after each digit keeps value small enough that the next multiplication by ten
        // cannot overflow, however long the text is.
        if (value > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
            return false;
    }
    if (negative)
        value = -value;
    // The sign is applied before the range check, so "-40000" fails for int16_t and "-1" fails for
    // uint16_t instead of wrapping round.
    if (value < static_cast<long long>(std::numeric_limits<Number>::min()) ||
        value > static_cast<long long>(std::numeric_limits<Number>::max()))
        return false;
    result = static_cast<Number>(value);
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The caller makes sure that at + 1 is inside the text. "1f" gives 1 * 16 + 15 = 31; -1 cannot be
// mistaken for a byte, as valid pairs give 0 to 255.
int hexPair(const std::string& text, size_t at)
{
    const int high = hexValue(text[at]);
    const int low = hexValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The parser lets some broken files through (text outside the root, cut
// declarations) and would print them back in a form it cannot read again;
// such a file is treated as malformed, so the next save replaces it with
// one that loads.
bool printsBackReadably(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    tinyxml2::XMLDocument again;
    return again.Parse(printer.CStr()) == tinyxml2::XML_SUCCESS;
}

} // namespace

Options::Options() = default;
Options::~Options() = default;

// A tree already in memory is kept: the new path is used by the next save, and by load only if no
// document exists yet.
void Options::setFilePath(const fs::path& path)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    filePath_ = path;
}

void Options::load()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A document created by an earlier write also counts as loaded, so load must come before the
    // first setter; otherwise the file is not read and the next save replaces it.
    if (document_)
        return;
    document_ = std::make_unique<tinyxml2::XMLDocument>();
    const platform::CFile file = platform::openCFile(filePath_, "rb");
    if (file && document_->LoadFile(file.get()) == tinyxml2::XML_SUCCESS && printsBackReadably(*document_)) {
        // root_ points into the document, which owns it. It is null when the file has no such
        // element; reads then give defaults until writeText creates it.
        root_ = document_->FirstChildElement(kRootName.c_str());
        return;
    }
    // A failed parse, or a file that does not print back readably, can leave nodes behind; they
    // are dropped so that the settings start empty.
    document_->Clear();
    root_ = nullptr;
    ensureDocument();
}

// Takes no lock itself; its callers hold the mutex. The declaration is added only to an empty
// document because it has to come before the root.
void Options::ensureDocument()
{
    if (!document_)
        document_ = std::make_unique<tinyxml2::XMLDocument>();
    if (document_->NoChildren())
        document_->InsertFirstChild(document_->NewDeclaration("xml version=\"1.0\""));
}

bool Options::save()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // With nothing loaded or written there is no tree to print, and the existing file is left
    // alone.
    if (!document_)
        return false;
    tinyxml2::XMLPrinter printer;
    document_->Print(&printer);
    // The file holds the scrambled proxy password: its owner alone reads it.
    std::wstring failure;
    // CStrSize counts the closing zero byte, which must not end up in the file.
    return FilesystemUtility::replaceFileDurably(filePath_, filePath_.wstring() + L".tmp",
                                                 std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)),
                                                 true, failure);
}

// On failure text is left untouched. An element without text counts as missing, just like an
// absent one.
bool Options::readText(const std::string& key, std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const tinyxml2::XMLElement* element = root_;
    for (const std::string& name : elementNames(key)) {
        if (element == nullptr)
            return false;
        element = element->FirstChildElement(name.c_str());
    }
    if (element == nullptr || element->GetText() == nullptr)
        return false;
    // Copied while the mutex is held, since GetText returns a pointer into the tree that a later
    // write may free.
    text = element->GetText();
    return true;
}

void Options::writeText(const std::string& key, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ensureDocument();
    if (root_ == nullptr) {
        root_ = document_->NewElement(kRootName.c_str());
        document_->InsertEndChild(root_);
    }
    tinyxml2::XMLElement* element = root_;
    for (const std::string& name : elementNames(key)) {
        // The first element of a name is taken here as in readText, so with duplicates a write
        // changes the one that is read.
        tinyxml2::XMLElement* child = element->FirstChildElement(name.c_str());
        if (child == nullptr) {
            child = document_->NewElement(name.c_str());
            element->InsertEndChild(child);
        }
        element = child;
    }
    // Everything below the element goes, nested options included: writing "a" after "a.b" removes
    // b. Keys that hold values should not be parents of other keys.
    element->DeleteChildren();
    element->InsertEndChild(document_->NewText(text.c_str()));
}

bool Options::getBool(const std::string& key, bool defaultValue)
{
    std::string text;
    // Only the two forms setBool writes are accepted; "true" gives the default.
    if (!readText(key, text) || (text != "0" && text != "1"))
        return defaultValue;
    return text == "1";
}

int32_t Options::getInt(const std::string& key, int32_t defaultValue)
{
    std::string text;
    int32_t value = 0;
    return readText(key, text) && parseNumber(text, value) ? value : defaultValue;
}

int16_t Options::getShort(const std::string& key, int16_t defaultValue)
{
    std::string text;
    int16_t value = 0;
    return readText(key, text) && parseNumber(text, value) ? value : defaultValue;
}

uint16_t Options::getUnsignedShort(const std::string& key, uint16_t defaultValue)
{
    std::string text;
    uint16_t value = 0;
    return readText(key, text) && parseNumber(text, value) ? value : defaultValue;
}

std::string Options::getString(const std::string& key, const std::string& defaultValue)
{
    std::string text;
    return readText(key, text) ? text : defaultValue;
}

// The default stands in only for a missing value; stored text that cannot be decoded gives an
// empty string.
std::string Options::getScrambledString(const std::string& key, const std::string& defaultValue)
{
    std::string text;
    return readText(key, text) ? unscramble(text) : defaultValue;
}

void Options::setBool(const std::string& key, bool value) { writeText(key, value ? "1" : "0"); }
void Options::setInt(const std::string& key, int32_t value) { writeText(key, std::to_string(value)); }
void Options::setShort(const std::string& key, int16_t value) { writeText(key, std::to_string(value)); }
void Options::setUnsignedShort(const std::string& key, uint16_t value) { writeText(key, std::to_string(value)); }
void Options::setString(const std::string& key, const std::string& value) { writeText(key, value); }

void Options::setScrambledString(const std::string& key, const std::string& value)
{
    // A random starting place in the key lets the same password be stored as different texts.
    writeText(key, scramble(value, static_cast<unsigned>(std::rand()) % kScrambleKey.size()));
}

// The first two digits hold the offset, then each byte takes two more. With offset 3 the text
// starts with "03" and byte i is XORed with key character 3 + i, wrapping at the key's end.
std::string Options::scramble(const std::string& plain, unsigned offset)
{
    static const char* const kDigits = "0123456789abcdef";
    offset %= kScrambleKey.size();
    std::string text;
    text += kDigits[offset >> 4];
    text += kDigits[offset & 0xF];
    for (size_t i = 0; i < plain.size(); ++i) {
        // The casts to unsigned char keep bytes above 127 positive; a sign-extended value would
        // index outside the digits.
        const unsigned byte = static_cast<unsigned char>(plain[i]) ^
                              static_cast<unsigned char>(kScrambleKey[(offset + i) % kScrambleKey.size()]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string Options::unscramble(const std::string& scrambled)
{
    // An even length lets hexPair read two characters at every step. Scrambling an empty text
    // gives only the two offset digits, so it also comes back empty here.
    if (scrambled.size() < 4 || scrambled.size() % 2 != 0)
        return std::string();
    // The stored text is the password in a reversible form: it never goes
    // to the log, only where in it the fault is.
    const int offset = hexPair(scrambled, 0);
    if (offset < 0) {
        LOG_DEBUG(L"Unable to decrypt password %s : magic number non a valid hexa data", std::wstring(L"(hidden)"));
        return std::string();
    }
    std::string plain;
    // k starts at the stored offset and moves one key character per pair, as in scramble, so the
    // same XOR restores each byte.
    size_t k = static_cast<size_t>(offset);
    for (size_t at = 2; at < scrambled.size(); at += 2, ++k) {
        const int value = hexPair(scrambled, at);
        if (value < 0) {
            LOG_DEBUG(L"Unable to decrypt password %s : '%s' non a valid hexa data at position %i",
                      std::wstring(L"(hidden)"), std::wstring(L"(hidden)"), static_cast<int>(at));
            return std::string();
        }
        plain += static_cast<char>(value ^ static_cast<unsigned char>(kScrambleKey[k % kScrambleKey.size()]));
    }
    return plain;
}

} // namespace Vantor
