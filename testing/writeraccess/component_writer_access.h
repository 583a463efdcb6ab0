#pragma once
// What the writer's tests reach inside a component writer: where its stream parser stands.

#include <cstdint>
#include "writer/api/component_writer.h"

namespace NorlWriter {

struct ComponentWriterTestAccess {
    static std::int32_t state(const ComponentWriter& writer) { return writer.m_impl->m_state; }
};

}  // namespace NorlWriter
