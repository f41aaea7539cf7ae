/*
 * Keeps the language entry of an XML settings file equal to the launcher's language. load() parses
 * the file and remembers the entry's text node, setLanguage() changes that node in memory, and
 * save() prints the whole document back, so the other entries are carried along. updateLanguage()
 * runs these steps in order and writes only on a difference. languageText_ points into document_
 * and is valid no longer than that document.
 */
#include "kelto/KeltoConfig.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "i18n/i18n.h"
#include "platform/DurableReplace.h"
#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <cstring>

#include <tinyxml2.h>

namespace Vantor {

namespace {

const char* const kRootName = "LangFile";
const char* const kEntryName = "entry";
const char* const kKeyAttribute = "key";
const char* const kLanguageKey = "lang.current";

} // namespace

KeltoConfig::KeltoConfig(boost::filesystem::path path)
    : path_(std::move(path)), document_(std::make_unique<tinyxml2::XMLDocument>())
{
}

// Defined here because unique_ptr needs the complete XMLDocument to delete it, and the header only
// declares that type.
KeltoConfig::~KeltoConfig() = default;

bool KeltoConfig::load()
{
    boost::system::error_code error;
    // Returns before any state changes, so a document from an earlier load() stays in place.
    if (!boost::filesystem::exists(path_, error))
        return false;
    document_ = std::make_unique<tinyxml2::XMLDocument>();
    // The old document took its nodes with it, so the pointer into it must be cleared too.
    languageText_ = nullptr;
    currentLanguage_.clear();
    const platform::CFile file = platform::openCFile(path_, "rb");
    if (!file) {
        errorText_ = L"Unable to load XML file: cannot open " + path_.wstring();
        return false;
    }
    if (document_->LoadFile(file.get()) != tinyxml2::XML_SUCCESS) {
        const char* description = document_->ErrorStr();
        errorText_ = L"Unable to load XML file: " + utf8ToWide(description != nullptr ? description : "");
        return false;
    }
    tinyxml2::XMLElement* root = document_->RootElement();
    if (root == nullptr || std::strcmp(root->Name(), kRootName) != 0) {
        errorText_ = L"Malformed XML : root is not " + utf8ToWide(kRootName) + L" element";
        return false;
    }
    for (tinyxml2::XMLElement* entry = root->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        if (std::strcmp(entry->Name(), kEntryName) != 0)
            continue;
        // Only the first child counts, and it must be text. An entry that is empty or begins with
        // a comment is passed over, even with the right key, and the search goes on to the next
        // one.
        tinyxml2::XMLText* text = entry->FirstChild() != nullptr ? entry->FirstChild()->ToText() : nullptr;
        if (text == nullptr)
            continue;
        const char* key = entry->Attribute(kKeyAttribute);
        if (key != nullptr && std::strcmp(key, kLanguageKey) == 0) {
            currentLanguage_ = utf8ToWide(text->Value());
            languageText_ = text;
            break;
        }
    }
    return true;
}

// Without a language entry only currentLanguage_ changes, not the document. SetValue() copies the
// text by default, so the temporary string may end with the statement.
void KeltoConfig::setLanguage(const std::wstring& code)
{
    LOG_DEBUG(L"KeltoConfig : language defined to %s", code);
    currentLanguage_ = code;
    if (languageText_ != nullptr)
        languageText_->SetValue(wideToUtf8(code).c_str());
}

// Call it after a successful load(): the file is replaced by whatever document_ holds.
bool KeltoConfig::save()
{
    LOG_DEBUG(L"KeltoConfig : language saved");
    tinyxml2::XMLPrinter printer;
    document_->Print(&printer);
    // CStrSize counts the terminating zero.
    const std::string_view content(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
    boost::system::error_code error;
    if (!platform::replaceFileDurably(path_, content, error)) {
        errorText_ = utf8ToWide(error.message());
        LOG_ERROR(L"KeltoConfig : unable to write %s : %s", path_.wstring(), errorText_);
        return false;
    }
    return true;
}

void KeltoConfig::updateLanguage()
{
    if (!load()) {
        LOG_DEBUG(L"Kelto Config not updated : can't load it before. Try later...");
        return;
    }
    // Without a language entry there is nothing to keep in step: the game's
    // file stays as the game wrote it.
    if (languageText_ == nullptr)
        return;
    const std::wstring code = i18n::currentLanguageCode();
    // An exact comparison: "fr" in the file and "fr" in the launcher write nothing, while "FR"
    // against "fr" rewrites the file.
    if (code != currentLanguage_) {
        setLanguage(code);
        save();
    }
}

} // namespace Vantor
