/*
 * Gathers the material for a support report and packs it into one archive. buildBugReport() clears
 * any older archive, copies files in through readWholeFile() and addFile(), then adds the texts
 * made in memory. The proxy password is kept out in two ways: the options file is edited tag by
 * tag, while property lines are searched for the password's text and dropped whole. A source that
 * cannot be read costs its own entry and the rest still goes in.
 */
#include "core/BugReport.h"

#include "core/Options.h"
#include "core/TextConversion.h"
#include "core/ZipFileWriter.h"
#include "core/config/VantorConfiguration.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"
#include "system/ProxySettings.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <cctype>
#include <iterator>
#include <locale>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

const char* const kArchiveName = "updater_bug_report.zip";
const char* const kComponentsFile = "vantorComponents.xml";
const char* const kPngSignature = "\x89PNG\r\n\x1a\n";

// The password element's own name, the last part of its option key.
std::string passwordElementName()
{
    // With no dot or slash in the key, find_last_of() gives npos, and npos + 1 wraps to 0, so the
    // whole key is used. A key such as "a.b/c" gives "c".
    const std::string key = ProxySettings::kPasswordOption;
    return key.substr(key.find_last_of("./") + 1);
}

bool readWholeFile(const fs::path& file, std::string& bytes)
{
    if (!FilesystemUtility::exists(file))
        return false;
    // Binary mode keeps the bytes as they are on disk; a text mode could translate line ends on
    // Windows.
    std::ifstream input = platform::openInputStream(file, std::ios::binary);
    if (!input)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    return true;
}

// A file named by a property goes in under the property's text as it is.
void addFile(ZipFileWriter& zip, const std::wstring& name, std::string (*filter)(const std::string&))
{
    std::string bytes;
    if (readWholeFile(fs::path(name), bytes))
        zip.addEntry(wideToUtf8(name), filter != nullptr ? filter(bytes) : bytes);
}

bool holds(const std::string& text, const std::string& secret)
{
    // An empty secret would be found in every text, so without this test no property would be
    // listed while no password is set.
    return !secret.empty() && text.find(secret) != std::string::npos;
}

// One "name = value" line per property, values unescaped; a property that
// carries the proxy password, plain or as stored, is left out.
std::string propertiesText()
{
    Options& options = *Options::getInstance();
    const std::string plain = options.getScrambledString(ProxySettings::kPasswordOption, "");
    const std::string stored = options.getString(ProxySettings::kPasswordOption, "");
    std::string text;
    for (const auto& [name, value] : VantorConfiguration::getInstance()->getAllProperties()) {
        // Name and value are searched together as one UTF-8 line, the same line that is written
        // out.
        const std::string line = wideToUtf8(name) + " = " + wideToUtf8(value);
        if (holds(line, plain) || holds(line, stored))
            continue;
        text += line + "\r\n";
    }
    return text;
}

// What a failed capture hands in is no picture.
bool isPng(const std::string& image)
{
    // An image shorter than eight bytes, the empty one included, compares as different, so no
    // length test is needed.
    return image.compare(0, 8, kPngSignature, 8) == 0;
}

} // namespace

// Scans for opening tags and cuts what lies between each and its closing tag. For an element
// called pw, "<pw>abc</pw>" has its tag end at 3 and its closing tag at 7, so three bytes from 4
// on go and "<pw></pw>" remains.
std::string withoutProxyPassword(const std::string& optionsFile)
{
    const std::string open = "<" + passwordElementName();
    const std::string close = "</" + passwordElementName();
    std::string text = optionsFile;
    size_t at = 0;
    while ((at = text.find(open, at)) != std::string::npos) {
        const size_t afterName = at + open.size();
        if (afterName < text.size() && text.compare(afterName, 1, ">") != 0 && text.compare(afterName, 1, "/") != 0
            && !std::isspace(static_cast<unsigned char>(text[afterName]))) {
            at = afterName; // another element whose name only starts the same
            continue;
        }
        const size_t tagEnd = text.find('>', afterName);
        if (tagEnd == std::string::npos) {
            // A broken tag: whatever follows may be the password.
            text.erase(at);
            break;
        }
        // A self-closed element has no text; searching for its closing tag would run on into later
        // elements and erase them.
        if (text[tagEnd - 1] == '/') {
            at = tagEnd;
            continue;
        }
        const size_t closeAt = text.find(close, tagEnd);
        // With no closing tag, everything after the opening one is erased, since the end of the
        // password cannot be told.
        text.erase(tagEnd + 1, closeAt == std::string::npos ? std::string::npos : closeAt - tagEnd - 1);
        at = tagEnd + 1;
    }
    return text;
}

std::string bugReportSystemSummary(const HardwareInformationProxy& record, uint64_t freeBytes)
{
    // The classic locale: no digit grouping whatever the program's locale.
    boost::format summary("CPU freq: %1% cores: %2% \t(%3%)\r\nMemory: %4%\r\nDisk: %5% (free: %6%)\r\nOS: %7% / %8% / %9%",
                          std::locale::classic());
    // The operands fill %1% to %9% in this order, and boost::format throws by default when their
    // number does not match the placeholders.
    summary % record.cpuFrequencyMHz % record.coreCount % record.processorCount % record.totalMemory
        % record.diskCapacity % freeBytes % record.osName % record.osVersion % record.osServicePack;
    return summary.str();
}

bool buildBugReport(const std::string& pngImage, fs::path& path)
{
    // Set before the first step that can fail, so the caller can name the file even when false is
    // returned.
    path = fs::absolute(kArchiveName, FilesystemUtility::workingDirectory());
    if (FilesystemUtility::exists(path) && !FilesystemUtility::removeIfExists(path))
        return false;

    ZipFileWriter zip(path);
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    addFile(zip, configuration.getProperty(L"VANTOR_LOGGING_FILE"), nullptr);
    addFile(zip, configuration.getProperty(L"CONFIGURATION_FILE"), withoutProxyPassword);
    addFile(zip, utf8ToWide(kComponentsFile), nullptr);
    if (isPng(pngImage))
        zip.addEntry("screen.png", pngImage);
    zip.addEntry("_properties.txt", propertiesText());

    HardwareInformationProxy record;
    record.collect();
    const uint64_t freeBytes = FilesystemUtility::freeSpace(FilesystemUtility::workingDirectory());
    zip.addEntry("_system.txt", bugReportSystemSummary(record, freeBytes));
    return zip.close();
}

} // namespace Vantor
