/*
 * Gives tests a private directory and helpers to fill it, read it back, compare its contents and
 * wait for conditions. Directories and the current directory are handled by objects that undo
 * their change when destroyed, so they must be nested: one that entered a sandbox has to go before
 * the sandbox does. Snapshots build on the file reader and the UTF-8 path conversion.
 */
#include "support/TestSandbox.h"

#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = boost::filesystem;

namespace Vantor::test {

TestSandbox::TestSandbox()
{
    // Each % becomes a random hexadecimal digit, as in vantor-test-1a2b-3c4d-5e6f.
    path_ = fs::temp_directory_path() / fs::unique_path("vantor-test-%%%%-%%%%-%%%%");
    fs::create_directories(path_);
    // Resolves links in the temporary directory's own path, so that paths compare equal to those
    // the system reports. It needs an existing path, hence after the creation.
    path_ = fs::canonical(path_);
}

TestSandbox::~TestSandbox()
{
    // The error_code form keeps a failed removal from throwing out of the destructor.
    boost::system::error_code error;
    fs::remove_all(path_, error);
}

fs::path TestSandbox::writeFile(const fs::path& relative, const std::string& content) const
{
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out = platform::openOutputStream(target, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in = platform::openInputStream(path, std::ios::binary);
    std::ostringstream content;
    // An empty file sets the fail bit on content here, but str() still returns the empty string.
    content << in.rdbuf();
    return content.str();
}

std::map<std::string, std::string> treeSnapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string name = utf8Path(it->path().lexically_relative(root).generic_path());
        // symlink_status looks at the link itself; status would follow it, and a link to a
        // directory would be recorded as "/".
        const fs::file_status status = fs::symlink_status(it->path());
        entries[name] = fs::is_symlink(status)     ? "-> " + fs::read_symlink(it->path()).string()
                        : fs::is_directory(status) ? "/"
                                                   : readFile(it->path());
    }
    return entries;
}

// The path's own text, wide on Windows: its narrow form there is the ANSI
// code page's, which loses what that page cannot spell.
std::string utf8Path(const fs::path& path)
{
    const std::u8string text = std::filesystem::path(path.native()).u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromUtf8(const std::string& utf8)
{
    return fs::path(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).native());
}

std::string randomBytes(size_t size, uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes everywhere;
    // each byte is the low eight bits of one number.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // The predicate gets one more try after the deadline, in case it came true during the last
        // sleep. Even a timeout of zero therefore asks it twice before giving up.
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The old directory is saved before the change; if the change throws, the destructor does not run
// and nothing needs restoring.
ScopedCurrentDirectory::ScopedCurrentDirectory(const fs::path& directory) : previous_(fs::current_path())
{
    fs::current_path(directory);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory()
{
    boost::system::error_code error;
    fs::current_path(previous_, error);
}

} // namespace Vantor::test
