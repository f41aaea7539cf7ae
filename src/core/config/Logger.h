#pragma once

#include "core/Singleton.h"

#include <boost/filesystem/path.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace Vantor {

class OwnFile;

enum LogLevel : int {
    LOG_LEVEL_ERROR = 0,
    LOG_LEVEL_WARN = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_DEBUG = 3,
    LOG_LEVEL_TRACE = 4,
};

namespace logdetail {
// Arguments travel through C varargs: wide strings as their character
// pointer, numbers and pointers as they are. Narrow strings are refused at
// compile time, since "%s" in a log format always means a wide string.
inline const wchar_t* arg(const std::wstring& text) { return text.c_str(); }
inline const wchar_t* arg(const wchar_t* text) { return text; }
inline const wchar_t* arg(wchar_t* text) { return text; }
template <size_t N>
const wchar_t* arg(const wchar_t (&text)[N])
{
    return text;
}

// Texts in arguments often come from outside (addresses, names, a server's
// body): their control characters are written escaped ("\n", "\x1B"), so
// that none can end a line and start a forged one. The format's own line
// ends and tabs are the program's and stay as they are.
std::wstring escapeControls(std::wstring_view text);
inline std::wstring loggable(const std::wstring& text) { return escapeControls(text); }
inline std::wstring loggable(const wchar_t* text) { return escapeControls(text != nullptr ? text : L""); }
inline std::wstring loggable(wchar_t* text) { return loggable(static_cast<const wchar_t*>(text)); }
template <size_t N>
std::wstring loggable(const wchar_t (&text)[N])
{
    return escapeControls(text);
}
template <class T>
const T& loggable(const T& value)
{
    return value;
}

template <class T>
T arg(const T& value)
{
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>,
                  "log arguments are numbers, pointers or wide strings");
    static_assert(!std::is_same_v<std::decay_t<std::remove_pointer_t<T>>, char>,
                  "log strings are wide: convert with utf8ToWide");
    return value;
}
} // namespace logdetail

// The program's single diagnostic log: one line per message, written by any
// thread. Until enableFileOutput() the lines wait in memory, so that the
// file lands next to the executable once the working directory is fixed.
class Logger : public Singleton<Logger> {
public:
    static constexpr size_t kBufferSize = 4096;
    static constexpr uintmax_t kMaximumSizeAtStart = 1048576;

    template <class... Args>
    void log(int level, const char* sourcePath, int line, const wchar_t* format, const Args&... args)
    {
        if (level > LOG_LEVEL_TRACE)
            return;
        // The escaped copies live until the end of this statement, while
        // their character pointers travel through the varargs.
        logFormatted(level, sourcePath, line, format, logdetail::arg(logdetail::loggable(args))...);
    }

    void enableFileOutput();

    // The level's five-character name as written in a line.
    static const wchar_t* levelName(int level);

private:
    friend class Singleton<Logger>;
    Logger();
    ~Logger();

    void logFormatted(int level, const char* sourcePath, int line, const wchar_t* format, ...);
    void writeLine(const std::string& utf8Line);

    boost::filesystem::path path_;
    std::unique_ptr<OwnFile> file_;
    std::recursive_mutex mutex_;
    std::list<std::string> pending_;
    bool fileOutputEnabled_ = false;
};

} // namespace Vantor

#define VANTOR_LOG(level, ...) ::Vantor::Logger::getInstance()->log(level, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_ERROR(...) VANTOR_LOG(::Vantor::LOG_LEVEL_ERROR, __VA_ARGS__)
#define LOG_WARN(...) VANTOR_LOG(::Vantor::LOG_LEVEL_WARN, __VA_ARGS__)
#define LOG_INFO(...) VANTOR_LOG(::Vantor::LOG_LEVEL_INFO, __VA_ARGS__)
#define LOG_DEBUG(...) VANTOR_LOG(::Vantor::LOG_LEVEL_DEBUG, __VA_ARGS__)
#define LOG_TRACE(...) VANTOR_LOG(::Vantor::LOG_LEVEL_TRACE, __VA_ARGS__)
