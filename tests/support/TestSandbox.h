#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Vantor::test {

// A fresh directory for one test, removed with everything in it afterwards.
class TestSandbox {
public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const boost::filesystem::path& relative) const { return path_ / relative; }

    // Writes (replacing) a file below the sandbox, creating its directories.
    boost::filesystem::path writeFile(const boost::filesystem::path& relative, const std::string& content) const;

private:
    boost::filesystem::path path_;
};

std::string readFile(const boost::filesystem::path& path);

// Every file, directory and link below a directory by its relative name
// (UTF-8, "/" between the parts), with the files' bytes, "/" for a
// directory and "-> " and the text of a link; links are not followed. Two
// equal snapshots: nothing there changed.
std::map<std::string, std::string> treeSnapshot(const boost::filesystem::path& root);

// The path in UTF-8, exact on every system (the names of treeSnapshot).
std::string utf8Path(const boost::filesystem::path& path);
boost::filesystem::path pathFromUtf8(const std::string& utf8);

// Reproducible bytes that do not compress.
std::string randomBytes(size_t size, uint32_t seed = 7);

// Polls the predicate until it holds or the time is up; returns its last answer.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Deletes the configuration and the logger, so the next test starts from
// the built-in defaults and a logger that reads its file name anew.
void resetFoundationSingletons();

// Changes the current directory for the lifetime of the object.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const boost::filesystem::path& directory);
    ~ScopedCurrentDirectory();

private:
    boost::filesystem::path previous_;
};

} // namespace Vantor::test
