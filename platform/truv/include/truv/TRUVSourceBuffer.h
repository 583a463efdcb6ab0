#pragma once
// Base of the byte buffers a source hands to a consumer: a derived buffer answers with its
// data pointer and its byte count.

#include <cstdint>

namespace truv {

class TRUVSourceBuffer {
public:
    TRUVSourceBuffer();
    virtual ~TRUVSourceBuffer();
    virtual const std::uint8_t* data() const = 0;
    virtual std::uint32_t size() const = 0;
};

}  // namespace truv
