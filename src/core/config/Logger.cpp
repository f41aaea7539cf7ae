#include "core/config/Logger.h"

#include "core/TextConversion.h"
#include "core/config/VantorConfiguration.h"
#include "system/OwnFile.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace Vantor {

namespace {

const wchar_t* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                  L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

// "%s" always takes a wide string in our formats.
std::wstring widenStringConversions(const wchar_t* format)
{
    std::wstring result(format);
    for (size_t at = result.find(L"%s"); at != std::wstring::npos; at = result.find(L"%s", at + 3))
        result.replace(at, 2, L"%ls");
    return result;
}

// Formats into a buffer of `limit` characters; a longer text is cut to fit.
std::wstring formatCut(size_t limit, const wchar_t* format, va_list args)
{
    std::vector<wchar_t> buffer(limit);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int written = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0)
            break;
        // The text did not fit (or cannot be formatted): retry larger so the
        // cut is made at a known place, not wherever the C library stopped.
        if (buffer.size() >= 64 * limit) {
            buffer[0] = L'\0';
            break;
        }
        buffer.assign(buffer.size() * 4, L'\0');
    }
    std::wstring text(buffer.data());
    if (text.size() > limit - 1)
        text.resize(limit - 1);
    return text;
}

std::wstring formatCut(size_t limit, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = formatCut(limit, format, args);
    va_end(args);
    return text;
}

std::wstring timestamp()
{
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    const auto date = now.date();
    const auto time = now.time_of_day();
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d-%ls-%02d %02d:%02d:%02d", static_cast<int>(date.year()),
                  kMonths[date.month() - 1], static_cast<int>(date.day()), static_cast<int>(time.hours()),
                  static_cast<int>(time.minutes()), static_cast<int>(time.seconds()));
    return text;
}

std::wstring fileNameOf(const char* sourcePath)
{
    std::string path(sourcePath != nullptr ? sourcePath : "");
    const size_t cut = path.find_last_of("/\\");
    return utf8ToWide(cut == std::string::npos ? path : path.substr(cut + 1));
}

bool isControl(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

std::wstring logdetail::escapeControls(std::wstring_view text)
{
    std::wstring result;
    result.reserve(text.size());
    for (wchar_t c : text) {
        if (!isControl(c)) {
            result += c;
            continue;
        }
        switch (c) {
        case L'\n': result += L"\\n"; break;
        case L'\r': result += L"\\r"; break;
        case L'\t': result += L"\\t"; break;
        default: {
            wchar_t code[8];
            std::swprintf(code, 8, c > 0xFF ? L"\\u%04X" : L"\\x%02X", static_cast<unsigned>(c));
            result += code;
        }
        }
    }
    return result;
}

const wchar_t* Logger::levelName(int level)
{
    switch (level) {
    case LOG_LEVEL_ERROR: return L"ERROR";
    case LOG_LEVEL_WARN: return L"WARN ";
    case LOG_LEVEL_INFO: return L"INFO ";
    case LOG_LEVEL_DEBUG: return L"DEBUG";
    case LOG_LEVEL_TRACE: return L"TRACE";
    default: return L"UNDEF";
    }
}

Logger::Logger()
    : path_(VantorConfiguration::getInstance()->getProperty(L"VANTOR_LOGGING_FILE"))
{
    boost::system::error_code error;
    if (boost::filesystem::is_regular_file(path_, error)) {
        const uintmax_t size = boost::filesystem::file_size(path_, error);
        if (!error && size > kMaximumSizeAtStart)
            boost::filesystem::remove(path_, error); // a failed removal is ignored
    }
    // Through this object: the singleton is not published until the constructor returns.
    log(LOG_LEVEL_INFO, __FILE__, __LINE__,
        L"########################### NEW VANTOR INSTANCE ###########################");
}

Logger::~Logger()
{
    // A thread still inside a write finishes it before the file closes.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
}

void Logger::logFormatted(int level, const char* sourcePath, int line, const wchar_t* format, ...)
{
    const std::wstring wideFormat = widenStringConversions(format != nullptr ? format : L"");
    va_list args;
    va_start(args, format);
    const std::wstring message = formatCut(kBufferSize, wideFormat.c_str(), args);
    va_end(args);

    std::wstring lineText = formatCut(kBufferSize, L"%ls [%ls](%ls:%i) %ls\n", levelName(level),
                                      timestamp().c_str(), fileNameOf(sourcePath).c_str(), line, message.c_str());
    // A line cut to fit keeps its line end, so the next one starts a line of its own.
    if (lineText.back() != L'\n')
        lineText.back() = L'\n';
    std::string utf8 = wideToUtf8(lineText);

    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!fileOutputEnabled_) {
        pending_.push_back(std::move(utf8));
        return;
    }
    writeLine(utf8);
}

void Logger::writeLine(const std::string& utf8Line)
{
    if (!file_) {
        boost::system::error_code error;
        if (path_.has_parent_path())
            boost::filesystem::create_directories(path_.parent_path(), error);
        // Text mode: the platform's line end on disk. Never through a link
        // left at the log's name.
        auto file = std::make_unique<OwnFile>(path_, platform::OwnFileOpening{platform::OwnFileMode::Append, false, true});
        if (!file->isOpen())
            return; // nowhere to report it; the next line tries again
        file_ = std::move(file);
    }
    file_->stream().write(utf8Line.data(), static_cast<std::streamsize>(utf8Line.size()));
    file_->stream().flush();
}

void Logger::enableFileOutput()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    fileOutputEnabled_ = true;
    for (const std::string& line : pending_)
        writeLine(line);
    pending_.clear();
}

} // namespace Vantor
