#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Vantor {

// A SHA-256 digest computed in pieces, for files too large to hold in
// memory. The state is libcrypto's; this class is its one owner, and keeps
// libcrypto's header to itself.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);
    // The digest as 64 lower-case hexadecimal digits; the object is spent
    // afterwards.
    std::string hexDigest();

    // The digest of bytes held in memory.
    static std::string ofText(const std::string& bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Vantor
