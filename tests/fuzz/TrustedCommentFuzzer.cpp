// Any bytes as a signature's trusted comment: reading it never crashes,
// every field can be asked for, and the comment reads back as its own text.
#include "FuzzSupport.h"

#include "update/TrustedComment.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Vantor::TrustedComment comment = Vantor::TrustedComment::parse(text);
    for (const char* key : {Vantor::TrustedComment::kTimestamp, Vantor::TrustedComment::kFile,
                            Vantor::TrustedComment::kVersion, Vantor::TrustedComment::kHashed})
        comment.field(key);
    if (comment.text() != text)
        std::abort();
    return 0;
}
