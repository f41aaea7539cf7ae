#pragma once

#include <stdexcept>
#include <string>

namespace Vantor::publish {

// What ends a publication. Input the publisher can fix (a bad project file,
// a missing release directory, an unknown option...) ends with exit status
// 2 before anything is written; every other failure ends with 1.
class PublishError : public std::runtime_error {
public:
    static constexpr int kBadInput = 2;
    static constexpr int kFailure = 1;

    PublishError(int exitStatus, const std::string& message) : std::runtime_error(message), exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};

inline PublishError badInput(const std::string& message) { return PublishError(PublishError::kBadInput, message); }
// Bad input at a line of a file the publisher wrote, as "file:line: what to
// change", the form editors and terminals turn into a jump to the place.
inline PublishError badInputAt(const std::string& file, int line, const std::string& message)
{
    return badInput(file + ":" + std::to_string(line) + ": " + message);
}
inline PublishError failure(const std::string& message) { return PublishError(PublishError::kFailure, message); }

} // namespace Vantor::publish
