#pragma once

#include <boost/filesystem/operations.hpp>

#include <string>

namespace Vantor::bench {

// A fresh directory in the system's temporary directory for one benchmark
// run, removed with everything in it at the end.
class WorkDirectory {
public:
    explicit WorkDirectory(const std::string& name)
        : path_(boost::filesystem::temp_directory_path()
                / boost::filesystem::unique_path("vantor-bench-" + name + "-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(path_);
    }
    ~WorkDirectory()
    {
        boost::system::error_code error;
        boost::filesystem::remove_all(path_, error);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
};

} // namespace Vantor::bench
