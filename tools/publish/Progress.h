#pragma once

#include <cstdint>
#include <iostream>
#include <string>

namespace Vantor::publish {

// Progress lines on standard error, one per archive and per large file,
// and warnings.
class Progress {
public:
    // Files from this size on get a line of their own.
    static constexpr uint64_t kLargeFile = 8ULL << 20;

    explicit Progress(bool quiet) : quiet_(quiet) {}

    void line(const std::string& text) const
    {
        if (!quiet_)
            std::cerr << "publish: " << text << std::endl;
    }

    // Warnings are not progress: --quiet keeps them.
    void warning(const std::string& text) const { std::cerr << "publish: warning: " << text << std::endl; }

    static std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MiB"; }

private:
    bool quiet_;
};

} // namespace Vantor::publish
