#pragma once
// What the writer's tests reach inside a created clip writer and its hand-over ring.

#include <cstdint>
#include <functional>
#include <utility>
#include "writer/api/ClipWriter.h"
#include "writer/api/clip_writer_impl.h"

namespace NorlWriter {

struct ClipWriterTestAccess {
    // The implementation behind a created writer; null for a stand-in.
    static ClipWriterImpl* impl(const ClipWriter& writer) { return writer.m_impl.get(); }
    static DataBuffer& ring(const ClipWriter& writer) { return *writer.m_impl->m_buffer; }
    // Replaces the ring's wait for space: true when space was signalled within the time-out.
    static void setSpaceWait(DataBuffer& ring, std::function<bool(Util::Event& space, std::uint32_t timeoutMs)> wait) {
        ring.m_spaceWait = std::move(wait);
    }
};

}  // namespace NorlWriter
