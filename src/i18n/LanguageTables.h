#pragma once

#include "i18n/i18n.h"

#include <span>

namespace Vantor::i18n {

// One text as the translators wrote it in src/i18n/texts: UTF-8, with its
// {%NAME%} references not yet expanded.
struct BuiltInText {
    Language language;
    const char* key;
    const char* utf8Text;
};

// Every built-in text of every language. Implemented by the source file
// that LanguageTables.cmake generates from the text files at build time.
std::span<const BuiltInText> builtInTexts();

} // namespace Vantor::i18n
