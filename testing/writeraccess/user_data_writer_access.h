#pragma once
// What the writer's tests reach inside a user-data writer: its I/O engine, to put a free-space
// manager of another kind in place and to see the write controller it keeps.

#include <memory>
#include "writer/api/user_data_writer.h"

namespace NorlWriter {

struct UserDataWriterTestAccess {
    static AnnulusFileIO::UserDataFileIOImpl& engine(const UserDataWriter& writer) { return *writer.m_file->m_engine; }
    static void setManager(const UserDataWriter& writer, std::shared_ptr<AnnulusFileIO::USBManager> manager) {
        engine(writer).m_manager = std::move(manager);
    }
    static std::shared_ptr<AnnulusFileIO::ZYMAVolume> volume(const UserDataWriter& writer) {
        return engine(writer).m_volume;
    }
    static bool keepsController(const UserDataWriter& writer) { return engine(writer).m_current != nullptr; }
};

}  // namespace NorlWriter
