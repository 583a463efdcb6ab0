#pragma once
// What the writer's tests change in the XML writers: a recorder in the volume manager's place.

#include <functional>
#include <utility>
#include "writer/api/xml_writer.h"

namespace NorlWriter {

struct XmlWriterTestAccess {
    // An empty function restores the volume manager.
    static void setCloseGlue(std::function<VolumeManagerStatus(const XmlCloseCall&)> glue) {
        XmlCloseTestHooks::setCloseGlue(std::move(glue));
    }
};

}  // namespace NorlWriter
