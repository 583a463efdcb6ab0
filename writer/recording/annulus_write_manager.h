#pragma once
// The owner of a clip's file writers: gathers one annulus at a time from all of them and hands
// each finished annulus, the headers and the footers to the writer thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "writer/base/Util.h"
#include "writer/recording/annulus_file_writer.h"
#include "writer/recording/annulus_records.h"
#include "writer/recording/annulus_writer_thread.h"

namespace AnnulusFileIO {

inline constexpr std::uint32_t kAlreadyStarted = 0x81000001;
inline constexpr std::uint32_t kNotStarted = 0x81000005;
inline constexpr int kAnnulusRecords = 4;

// Receives the bytes of the clip's files as they leave for the writer thread (the engine's
// thread, with the manager's lock held); this is how a clip reaches a real volume.
class AnnulusSink {
public:
    virtual ~AnnulusSink() = default;
    // The bodies of the next annulus follow, in slot order.
    virtual void beginAnnulus() {}
    virtual void header(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) = 0;
    // headerSize: the reserved header before the first annulus of the file, else 0.
    virtual void body(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t headerSize) = 0;
    virtual void footer(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) = 0;
};

// Copied out as one 104-byte block.
struct WriteManagerStatus {
    std::uint32_t code = 0;
    char moduleVersion[32] = {};
    char sourceFile[64] = {};
    std::int32_t line = 0;
};
static_assert(sizeof(WriteManagerStatus) == 104, "the status record is 104 bytes");

class AnnulusWriteManagerImpl : public WriteManagerBase {
public:
    AnnulusWriteManagerImpl();
    ~AnnulusWriteManagerImpl() override;
    AnnulusWriteManagerImpl(const AnnulusWriteManagerImpl&) = delete;
    AnnulusWriteManagerImpl& operator=(const AnnulusWriteManagerImpl&) = delete;

    std::string getFolderPath() override { return m_texts[0]; }
    std::string getFileNamePrefix() override { return m_texts[1]; }
    std::uint32_t notifyAnnulusComplete(AnnulusFileWriterImpl* fileWriter) override;
    std::uint32_t notifyHeaderComplete(const HeaderData& header, std::int32_t slot) override;
    std::uint32_t notifyFooterComplete(const FooterData& footer, std::int32_t slot) override;
    void setError(std::uint32_t code, const char* sourceFile, std::int32_t line) override;
    std::int32_t getMaxAudioChannel() override { return m_maxAudioChannel; }

    std::uint32_t start(const void* parameters);
    // Only before start, which is when a clip without a sink chooses to build every body buffer
    // of a file in one memory; a later sink is ignored, as it could not be given whole annuli.
    void setSink(AnnulusSink* sink) {
        if (!m_started) m_sink = sink;
    }
    RTMetaFileWriter* getRTMetaFileWriter();
    // Null for a channel outside 1..8.
    AudioFileWriter* getAudioFileWriter(std::int32_t channel);
    VideoFileWriter* getVideoFileWriter();
    std::uint32_t getStatus(WriteManagerStatus& destination);
    void stop();

    // Tests and benchmarks look in.
    int recordsInUse();
    std::uint64_t ownedRecordBytes();
    int collectIndex() const { return m_collectIndex; }
    WriterThread& writerThread() { return m_thread; }

private:
    void registerWriter(AnnulusFileWriter* facade, int facadeIndex, int slot);
    bool allFull();
    AnnulusData* takeFreeRecord();

    int m_collectIndex = 0;
    std::array<std::unique_ptr<AnnulusFileWriter>, 10> m_facades;
    std::array<AnnulusFileWriterImpl*, kAnnulusSlots> m_writers{};
    bool m_started = false, m_threadRunning = false;
    std::string m_texts[4];
    Util::CriticalSection m_lock;
    WriteManagerStatus m_status;
    Util::CriticalSection m_statusLock;
    std::array<std::unique_ptr<AnnulusData>, kAnnulusRecords> m_records;
    std::array<HeaderData, kAnnulusSlots> m_headers;
    std::array<FooterData, kAnnulusSlots> m_footers;
    std::int32_t m_registered = 0;
    std::vector<HeaderData*> m_headerList;
    std::vector<FooterData*> m_footerList;
    std::int32_t m_maxAudioChannel = 0;
    AnnulusSink* m_sink = nullptr;
    WriterThread m_thread;  // last: it goes first, while the records it holds still exist
};

class AnnulusWriteManager {
public:
    AnnulusWriteManager() : m_impl(std::make_unique<AnnulusWriteManagerImpl>()) {}
    ~AnnulusWriteManager() { m_impl->stop(); }
    AnnulusWriteManager(const AnnulusWriteManager&) = delete;
    AnnulusWriteManager& operator=(const AnnulusWriteManager&) = delete;

    std::uint32_t start(const void* parameters) { return m_impl->start(parameters); }
    void setSink(AnnulusSink* sink) { m_impl->setSink(sink); }
    RTMetaFileWriter* getRTMetaFileWriter() { return m_impl->getRTMetaFileWriter(); }
    AudioFileWriter* getAudioFileWriter(std::int32_t channel) { return m_impl->getAudioFileWriter(channel); }
    VideoFileWriter* getVideoFileWriter() { return m_impl->getVideoFileWriter(); }
    std::uint32_t getStatus(WriteManagerStatus& destination) { return m_impl->getStatus(destination); }
    void stop() { m_impl->stop(); }
    AnnulusWriteManagerImpl& impl() { return *m_impl; }

private:
    std::unique_ptr<AnnulusWriteManagerImpl> m_impl;
};

}  // namespace AnnulusFileIO
