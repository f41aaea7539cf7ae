/*
 * Loads and saves the component list as an XML document, and converts the older layout of one file
 * per component into it. A load tries readComponents first; when that fails, migrateOldFormat
 * scans the working directory, merges what it can read into the caller's list and saves the result
 * through writeComponents. The shared state is process-wide: one mutex guards the record file,
 * another the save observer. The file mutex is not recursive, so loadComponents and
 * migrateOldFormat call the locking functions without holding it themselves.
 */
#include "update/ComponentsConfigFileReaderWriter.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"
#include "update/Component.h"

#include <boost/filesystem/operations.hpp>

#include <tinyxml2.h>

#include <mutex>
#include <sstream>
#include <utility>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

const char* const kRootName = "components";
const char* const kComponentName = "component";
const char* const kNameAttribute = "name";
const char* const kVersionAttribute = "version";
const char* const kHeaderComment = "Automatically Generated File. DO NOT MODIFY, OR WE'LL FREE ZEROZIVE !!!";
const char* const kInstalledComment = "Installed components";
const char* const kNotInstalledComment = "Non Installed components";

// An old file name is prefix, component name and suffix. The base file has no component part, so
// it is first mapped to an equivalent name that fits this pattern.
const wchar_t* const kOldFormatPrefix = L"games_";
const wchar_t* const kOldFormatSuffix = L".xml";
const wchar_t* const kOldFormatBaseFile = L"games.xml";
const wchar_t* const kOldFormatBaseEquivalent = L"games_base.xml";

// A function-local static is built on first use, and the language makes that thread-safe, so the
// lock works even for a call made during static initialisation.
std::mutex& fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::mutex& observerMutex()
{
    static std::mutex mutex;
    return mutex;
}

ComponentsConfigFileReaderWriter::SaveStepObserver& saveStepObserver()
{
    static ComponentsConfigFileReaderWriter::SaveStepObserver observer;
    return observer;
}

// Copies the observer under its lock and calls the copy after releasing it. An observer may
// therefore call setSaveStepObserver itself without blocking on the mutex. An empty function is
// skipped, since calling one would throw.
void observe(ComponentsConfigFileReaderWriter::SaveStep step)
{
    ComponentsConfigFileReaderWriter::SaveStepObserver observer;
    {
        std::lock_guard<std::mutex> guard(observerMutex());
        observer = saveStepObserver();
    }
    if (observer)
        observer(step);
}

// Unreadable and NotXml are kept apart because only after a parse does the document hold an error
// text worth logging.
enum class LoadResult { Loaded, Unreadable, NotXml };

// The file is read here rather than by the XML library so that a name
// outside the narrow code page (an old file named after a component) opens
// on every platform.
LoadResult loadDocument(const fs::path& path, tinyxml2::XMLDocument& document)
{
    std::string content;
    try {
        // A directory opens as an empty stream on some systems; it is no file.
        boost::system::error_code error;
        if (!fs::is_regular_file(path, error))
            return LoadResult::Unreadable;
        std::ifstream in = platform::openInputStream(path, std::ios::binary);
        if (!in)
            return LoadResult::Unreadable;
        std::ostringstream buffer;
        // For an empty file this sets the fail bit of buffer, not of in, so the check below passes
        // and the empty text goes on to the parser, which refuses it: the result is NotXml, not
        // Unreadable.
        buffer << in.rdbuf();
        if (in.bad())
            return LoadResult::Unreadable;
        content = buffer.str();
    } catch (const std::exception&) {
        return LoadResult::Unreadable;
    }
    return document.Parse(content.data(), content.size()) == tinyxml2::XML_SUCCESS ? LoadResult::Loaded
                                                                                    : LoadResult::NotXml;
}

// Path texts for log lines: a name that is not valid in the file-system
// encoding is shown with '?' rather than making the conversion throw.
std::wstring pathText(const fs::path& path)
{
    try {
        return path.wstring();
    } catch (const std::exception&) {
        return utf8ToWide(path.string());
    }
}

// Without withVersion the version attribute is left out altogether, and that absence is what makes
// readComponents pass over the element. The document owns the new element.
void addComponentElement(tinyxml2::XMLDocument& document, tinyxml2::XMLElement& root, const Component& component,
                         bool withVersion)
{
    tinyxml2::XMLElement* element = document.NewElement(kComponentName);
    element->SetAttribute(kNameAttribute, wideToUtf8(component.name()).c_str());
    if (withVersion)
        element->SetAttribute(kVersionAttribute, wideToUtf8(component.currentVersion().toString()).c_str());
    root.InsertEndChild(element);
}

// Returns the first match, or null. The pointer refers to the element inside the list, so changes
// made through it reach the caller, and it stays valid while other elements are appended.
Component* findByName(std::list<Component>& list, const std::wstring& name)
{
    for (Component& component : list)
        if (component.name() == name)
            return &component;
    return nullptr;
}

// Keeps the higher of two versions for a name. With 1.2 listed, an incoming 1.3 replaces it and
// marks the component active; an incoming 1.1 or 1.2 changes nothing, not even the active flag. A
// name not yet listed is appended.
void mergeOldFormatVersion(std::list<Component>& list, const std::wstring& name, const Version& version)
{
    Component* listed = findByName(list, name);
    if (listed == nullptr) {
        LOG_DEBUG(L"Component %s found with version %s", name, version.toString());
        list.emplace_back(name, version);
        return;
    }
    const Version previous = listed->currentVersion();
    if (previous > version) {
        LOG_DEBUG(L"Component already present with newer version (previous : %s current : %s). Keeping version %s",
                  previous.toString(), version.toString(), previous.toString());
    } else if (previous < version) {
        LOG_DEBUG(L"Component already present with older version (previous : %s current : %s). Updating version to %s",
                  previous.toString(), version.toString(), version.toString());
        listed->setVersion(version);
        listed->setActive(true);
    } else {
        LOG_DEBUG(L"Component already present with same version (%s)", previous.toString());
    }
}

} // namespace

// Every failure returns before the first element is appended, so on false the list is as the
// caller passed it, which lets loadComponents hand the same list to the migration. On success
// entries are added behind existing ones, without clearing the list or looking for duplicate
// names.
bool ComponentsConfigFileReaderWriter::readComponents(std::list<Component>& list)
{
    std::lock_guard<std::mutex> guard(fileMutex());
    const fs::path file(kFileName);
    tinyxml2::XMLDocument document;
    switch (loadDocument(file, document)) {
    case LoadResult::Loaded:
        break;
    case LoadResult::Unreadable:
        LOG_ERROR(L"Unable to load XML file %s", file.wstring());
        return false;
    case LoadResult::NotXml: {
        const char* description = document.ErrorStr();
        LOG_ERROR(L"Unable to load XML file %s : %s", file.wstring(),
                  description == nullptr || *description == '\0' ? std::wstring(L"unknown error")
                                                                 : utf8ToWide(description));
        return false;
    }
    }

    const tinyxml2::XMLElement* root = document.FirstChildElement(kRootName);
    if (root == nullptr) {
        LOG_ERROR(L"Malformed XML : unknown root element (%s expected)", utf8ToWide(kRootName));
        return false;
    }
    for (const tinyxml2::XMLElement* element = root->FirstChildElement(kComponentName); element != nullptr;
         element = element->NextSiblingElement(kComponentName)) {
        const char* name = element->Attribute(kNameAttribute);
        if (name == nullptr) {
            LOG_ERROR(L"Component found with no name attribute (%s) ", utf8ToWide(kNameAttribute));
            continue;
        }
        const char* version = element->Attribute(kVersionAttribute);
        // No version means the element was written as not installed, an ordinary case that is
        // passed over without a log line.
        if (version == nullptr)
            continue;
        list.emplace_back(utf8ToWide(name), Version(utf8ToWide(version)));
    }
    return true;
}

bool ComponentsConfigFileReaderWriter::writeComponents(const std::list<Component>& list)
{
    // Only addresses are collected, so the components in list must stay in place until the call
    // below returns.
    std::vector<const Component*> components;
    components.reserve(list.size());
    for (const Component& component : list)
        components.push_back(&component);
    return writeComponents(components);
}

// Builds the whole document in memory and then replaces the file with it. The pointers are
// dereferenced unchecked, so none may be null. An empty list still gives a valid document with the
// root and its two comments.
bool ComponentsConfigFileReaderWriter::writeComponents(const std::vector<const Component*>& list)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(document.NewComment(kHeaderComment));
    tinyxml2::XMLElement* root = document.NewElement(kRootName);
    document.InsertEndChild(root);
    root->InsertEndChild(document.NewComment(kInstalledComment));
    // Two passes over the same list group the components by active flag while keeping the given
    // order within each group.
    for (const Component* component : list)
        if (component->isActive())
            addComponentElement(document, *root, *component, true);
    root->InsertEndChild(document.NewComment(kNotInstalledComment));
    for (const Component* component : list)
        if (!component->isActive())
            addComponentElement(document, *root, *component, false);

    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating null, which must not reach the file: a text of 10 characters
    // reports 11, and 10 are copied.
    const std::string content(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));

    // Taken only now because building the text touches no shared file. It is still held while
    // observe is in use as the callback, so an observer must not call readComponents or
    // writeComponents on the same thread.
    std::lock_guard<std::mutex> guard(fileMutex());
    std::wstring failure;
    if (!FilesystemUtility::replaceFileDurably(fs::path(kFileName), fs::path(kTemporaryFileName), content, false,
                                               failure, observe)) {
        LOG_ERROR(L"Error while saving configFileName : %s", failure);
        return false;
    }
    return true;
}

// Takes the component name out of the file name: "games_core.xml" has 14 characters, so 4 are
// taken from position 6, giving "core". "games.xml" is treated as "games_base.xml" and gives
// "base". The comparison is case-sensitive.
std::wstring ComponentsConfigFileReaderWriter::oldFormatComponentName(const fs::path& path)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::wstring();
    std::wstring fileName;
    try {
        fileName = path.filename().wstring();
    } catch (const std::exception&) {
        // A name that is not valid in the file-system encoding names no component.
        return std::wstring();
    }
    if (fileName == kOldFormatBaseFile)
        fileName = kOldFormatBaseEquivalent;
    const std::wstring prefix(kOldFormatPrefix);
    const std::wstring suffix(kOldFormatSuffix);
    // The length test has to come first: it keeps the subtraction for the suffix position from
    // wrapping on short names. Using <= also turns away "games_.xml", whose 10 characters are all
    // prefix and suffix and leave no name.
    if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::wstring();
    return fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
}

// Follows GamesConfigurations, then the element named by the GAME_INTERNAL_NAME property, then
// version. The version argument is assigned only on success, so a false return leaves it
// untouched.
bool ComponentsConfigFileReaderWriter::readOldFormatVersion(const fs::path& path, Version& version)
{
    // Those files were read with surrounding blanks of a text dropped; the
    // same mode keeps an indented version readable.
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (loadDocument(path, document) != LoadResult::Loaded) {
        LOG_ERROR(L"Unable to load XML file %s", pathText(path));
        return false;
    }
    const tinyxml2::XMLElement* configurations = document.FirstChildElement("GamesConfigurations");
    if (configurations == nullptr) {
        LOG_ERROR(L"Malformed XML : no GamesConfigurations tag");
        return false;
    }
    const std::wstring gameName = VantorConfiguration::getInstance()->getProperty(L"GAME_INTERNAL_NAME");
    const tinyxml2::XMLElement* game = configurations->FirstChildElement(wideToUtf8(gameName).c_str());
    if (game == nullptr) {
        LOG_ERROR(L"Malformed XML : no %s tag", gameName);
        return false;
    }
    const tinyxml2::XMLElement* versionElement = game->FirstChildElement("version");
    if (versionElement == nullptr) {
        LOG_ERROR(L"Malformed XML : no version tag in %s", gameName);
        return false;
    }
    // Only the first child counts. An empty element has none, and one that begins with a comment
    // or a nested element has no text there; both are refused.
    const tinyxml2::XMLNode* first = versionElement->FirstChild();
    const tinyxml2::XMLText* text = first == nullptr ? nullptr : first->ToText();
    if (text == nullptr || text->Value() == nullptr) {
        LOG_ERROR(L"Not a valide version element in %s", gameName);
        return false;
    }
    version = Version(utf8ToWide(text->Value()));
    return true;
}

bool ComponentsConfigFileReaderWriter::migrateOldFormat(std::list<Component>& list)
{
    std::vector<fs::path> imported;
    boost::system::error_code error;
    // With the error argument a directory that can't be opened gives an end iterator instead of an
    // exception, so the loop is skipped and the error is logged after it.
    fs::directory_iterator entry(FilesystemUtility::workingDirectory(), error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::wstring name = oldFormatComponentName(path);
        if (name.empty())
            continue;
        LOG_DEBUG(L"Component %s found in file %s", name, pathText(path));
        Version version;
        if (!readOldFormatVersion(path, version))
            continue;
        // Recorded only after a successful read, so an old file that could not be understood is
        // not among those deleted below.
        imported.push_back(path);
        mergeOldFormatVersion(list, name, version);
    }
    if (error)
        LOG_ERROR(L"Unable to list the working directory : %s", utf8ToWide(error.message()));

    // Entries the caller already had count too: a non-empty list is written even when no old file
    // was found. A listing that broke off early does not prevent the save of what was gathered.
    if (list.empty() || !writeComponents(list))
        return false;
    // Deleting comes last, so a stop before this point loses no version. If the process stops
    // halfway through, the remaining old files do no harm, because the next loadComponents reads
    // the new file first.
    for (const fs::path& path : imported)
        FilesystemUtility::removeIfExists(path);
    return true;
}

// The old format is tried only when readComponents returns false. A well-formed file with no
// usable component still counts as loaded and starts no migration.
bool ComponentsConfigFileReaderWriter::loadComponents(std::list<Component>& list)
{
    if (readComponents(list))
        return true;
    LOG_ERROR(L"Unable to load componentsConfiguration. Trying with older format");
    if (!migrateOldFormat(list)) {
        LOG_WARN(L"Unable to migrate from old format");
        return false;
    }
    LOG_INFO(L"%i components found from old format", static_cast<int>(list.size()));
    return true;
}

// A save already running picks up the change at its next step, since observe fetches the observer
// anew each time.
void ComponentsConfigFileReaderWriter::setSaveStepObserver(SaveStepObserver observer)
{
    std::lock_guard<std::mutex> guard(observerMutex());
    saveStepObserver() = std::move(observer);
}

} // namespace Vantor
