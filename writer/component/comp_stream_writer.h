#pragma once
// The component's essence file: the body cut to whole frames of audio, the essence bytes and a
// fill to the next 64 KiB, then the footer and, with the final lengths, the header.

#include <cstdint>
#include <memory>

#include "writer/component/comp_master_meta.h"
#include "writer/component/comp_write_manager.h"
#include "writer/recording/rec_klv_wrap.h"

namespace NorlWriter {

inline constexpr std::uint32_t kCompStreamFraming = 0x85000016;
inline constexpr std::uint32_t kCompStreamNotCreated = 0x85000017;
inline constexpr std::uint64_t kCompBodyAlignment = 65536;

// The header and footer partitions of A01.MXF, made by the header/footer engine from the
// component's analysed header and its final lengths.
class ComponentHeaderFooterMaker : public HeaderFooterMaker {
public:
    explicit ComponentHeaderFooterMaker(ComponentWriteInfo& info) : m_info(info) {}
    std::uint32_t header(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size) override;
    std::uint32_t footer(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size) override;

private:
    void prepare();
    ComponentWriteInfo& m_info;
};

class ComponentStreamWriterImpl {
public:
    explicit ComponentStreamWriterImpl(AnnulusFileIO::ComponentWriteManager& manager);
    ComponentStreamWriterImpl(const ComponentStreamWriterImpl&) = delete;
    ComponentStreamWriterImpl& operator=(const ComponentStreamWriterImpl&) = delete;

    std::uint32_t create(ComponentWriteInfo& info);
    std::uint32_t putBodyData(const std::uint8_t* data, std::uint64_t size);
    std::uint32_t close();

    std::uint64_t bodyWritten() const { return m_written; }
    std::uint64_t fillerSize() const { return m_filler; }
    const ComponentWriteInfo* info() const { return m_info; }

private:
    std::uint32_t append(const std::uint8_t* data, std::uint64_t size);

    AnnulusFileIO::ComponentWriteManager& m_manager;
    std::shared_ptr<AnnulusFileIO::ComponentFileWriter> m_file;
    ComponentWriteInfo* m_info = nullptr;
    std::uint64_t m_position = 0;
    std::uint64_t m_written = 0;      // body bytes in the file so far, the fill included
    std::uint64_t m_finalBody = 0;
    std::uint64_t m_filler = 0;
    std::unique_ptr<ComponentMXFWrapper> m_wrapper;
    std::uint8_t* m_headerArea = nullptr;
};

class ComponentStreamWriter {
public:
    explicit ComponentStreamWriter(AnnulusFileIO::ComponentWriteManager& manager) : m_impl(manager) {}
    ComponentStreamWriter(const ComponentStreamWriter&) = delete;
    ComponentStreamWriter& operator=(const ComponentStreamWriter&) = delete;
    // Each logs a non-zero result.
    std::uint32_t create(ComponentWriteInfo& info);
    std::uint32_t putBodyData(const std::uint8_t* data, std::uint64_t size, std::uint32_t flag = 0);
    std::uint32_t close();
    ComponentStreamWriterImpl& impl() { return m_impl; }

private:
    ComponentStreamWriterImpl m_impl;
};

}  // namespace NorlWriter
