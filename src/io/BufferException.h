#pragma once

#include <boost/format.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace Vantor::io {

// A byte buffer operation that did not fit. The counts travel with the
// exception so that a caller can tell a short frame from a full buffer
// without parsing the message.
class BufferException : public std::exception {
public:
    BufferException(int32_t needed, int32_t available, std::string message)
        : needed_(needed), available_(available), message_(std::move(message))
    {
    }

    const char* what() const noexcept override { return message_.c_str(); }
    int32_t needed() const { return needed_; }
    int32_t available() const { return available_; }
    const std::string& message() const { return message_; }

protected:
    static std::string format(const char* pattern, uint64_t first, uint64_t second)
    {
        return (boost::format(pattern) % first % second).str();
    }

private:
    int32_t needed_;
    int32_t available_;
    std::string message_;
};

class BufferUnderflowException : public BufferException {
public:
    BufferUnderflowException(uint32_t needed, uint32_t available)
        : BufferException(static_cast<int32_t>(needed), static_cast<int32_t>(available),
                          format("BufferUnderflowException :  Not enough bytes available for read operation. "
                                 "%1% needed, %2% available",
                                 needed, available))
    {
    }
};

class BufferOverflowException : public BufferException {
public:
    BufferOverflowException(uint32_t needed, uint32_t available)
        : BufferException(static_cast<int32_t>(needed), static_cast<int32_t>(available),
                          format("BufferOverflowException :  Not enough space to write bytes. "
                                 "%1% bytes to write, %2% available",
                                 needed, available))
    {
    }
};

// A text too long for the 16-bit length prefix of a buffer string.
class BufferStringFormatException : public BufferException {
public:
    BufferStringFormatException(uint64_t length, uint32_t available)
        : BufferException(static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length),
                          static_cast<int32_t>(available),
                          format("BufferStringFormatException :  String (length=%1%) cannot be writen. "
                                 "%2% bytes available",
                                 length, available))
    {
    }
};

} // namespace Vantor::io
