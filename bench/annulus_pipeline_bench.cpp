// The annulus pipeline at full rate: 60 s of 50 Mb/s HD long-GOP video at 25 frames with eight
// 24-bit audio channels and real-time metadata, through the file writers, the write manager and
// its writer thread. Prints the time and the peak resident set.

#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>
#include "writer/recording/annulus_write_manager.h"
#include "writer/recording/rec_klv_wrap.h"
#include "writer/metafiles/rec_master_meta.h"

using namespace AnnulusFileIO;
using NorlWriter::MXFWrapper;

namespace {

// The 60 s here is also the 60.0 in the real-time factor printed at the end, so the two change
// together. 1500 frames at 50 per annulus make 30 rounds of cuts.
constexpr int kFrames = 60 * 25;
constexpr int kFramesPerAnnulus = 50;
// 50,000,000 bits / 8 / 25 frames = 250,000 bytes a picture.
constexpr std::uint32_t kPicture = 50'000'000 / 8 / 25;
// 1920 samples (48 kHz / 25) of 3 bytes = 5760 bytes per channel and frame.
constexpr std::uint64_t kAudioFrame = 1920 * 3;
constexpr std::uint64_t kRTMetaFrame = 2048;
constexpr std::uint64_t kAnnulusAlign = 65536;
constexpr int kChannels = 8;

// The second field of statm is the resident set in pages; the factor 4 turns it into KiB for 4 KiB
// pages.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// kBodyPendingAtFooter counts as success too, so a writer returning it doesn't end the run.
bool check(std::uint32_t rc, const char* what) {
    if (rc == 0 || rc == kBodyPendingAtFooter) return true;
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, rc);
    return false;
}

// One file's writer with the count of body bytes handed to it. The cuts and the closing filler are
// worked out from total, so code that bypasses write(), as the video path does, must add its bytes
// itself.
struct Stream {
    AnnulusFileWriter* writer;
    std::uint64_t total = 0;
    std::uint32_t write(const std::uint8_t* bytes, std::uint64_t n) {
        std::uint8_t* at = nullptr;
        if (const std::uint32_t rc = writer->reserveBody(n, at)) return rc;
        std::memcpy(at, bytes, n);
        total += n;
        return writer->commitBody();
    }
    std::uint32_t cut(std::uint64_t position) {
        std::int32_t serial = 0;
        return writer->setAnnulusCut(position, serial);
    }
    // Fills the body up to the 64 KiB grid before the last cut, so that the cut at total covers
    // everything written and still lies on the grid.
    std::uint32_t close() {
        const std::uint64_t pad = MXFWrapper::calcFillerSize(total, kAnnulusAlign);
        if (pad != 0) {
            std::uint8_t* at = nullptr;
            if (const std::uint32_t rc = writer->reserveBody(pad, at)) return rc;
            MXFWrapper::setFiller(pad, at);
            total += pad;
            if (const std::uint32_t rc = writer->commitBody()) return rc;
        }
        return cut(total);
    }
};

// The first audio cut, after 50 frames, goes from 288,000 up to 327,680, the metadata one from
// 102,400 to 131,072.
std::uint64_t roundUp(std::uint64_t n) { return (n + kAnnulusAlign - 1) / kAnnulusAlign * kAnnulusAlign; }

}  // namespace

int main() {
    const long before = residentKiB();
    const auto start = std::chrono::steady_clock::now();
    AnnulusWriteManager manager;
    if (!check(manager.start(nullptr), "start")) return 1;
    const long built = residentKiB();

    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(6));
    NorlWriter::VideoMXFWrapper wrapper;
    wrapper.attachMasterMetadata(&meta);

    std::vector<Stream> streams;
    // The order matters: video at 0, audio channel c at index c, metadata last. The loops below
    // pick streams by these positions.
    streams.push_back({manager.getVideoFileWriter()});
    for (int c = 1; c <= kChannels; ++c) streams.push_back({manager.getAudioFileWriter(c)});
    streams.push_back({manager.getRTMetaFileWriter()});
    for (auto& s : streams) {
        s.writer->reset();
        std::uint8_t* header = nullptr;
        if (!check(s.writer->getHeaderBuffer(65536, header), "header buffer")) return 1;
        std::memset(header, 0, 65536);
    }

    std::vector<std::uint8_t> picture(kPicture, 0x5A), audio(kAudioFrame, 0x33), rtMeta(kRTMetaFrame, 0x44);
    // The reference holds because streams doesn't grow after this point.
    Stream& video = streams.front();
    // Counting from 1 makes the modulo below hit after 50 complete frames.
    for (int frame = 1; frame <= kFrames; ++frame) {
        const std::uint64_t element = kPicture + NorlWriter::kKlvHeadSize;
        const std::uint64_t filler = MXFWrapper::calcFillerSize(element, 2048);
        std::uint8_t* at = nullptr;
        // Element and filler share one reservation, so the picture is wrapped straight into the
        // writer's buffer and the filler follows it at at + element.
        if (!check(video.writer->reserveBody(element + filler, at), "video reserve")) return 1;
        const std::uint32_t length = kPicture;
        wrapper.pictureElement(picture.data(), &length, at);
        MXFWrapper::setFiller(filler, at + element);
        video.total += element + filler;
        if (!check(video.writer->commitBody(), "video commit")) return 1;
        for (int c = 1; c <= kChannels; ++c)
            if (!check(streams[c].write(audio.data(), audio.size()), "audio")) return 1;
        if (!check(streams.back().write(rtMeta.data(), rtMeta.size()), "metadata")) return 1;

        if (frame % kFramesPerAnnulus != 0) continue;
        // Video is cut at the last full 64 KiB block already written; the remainder falls into the
        // next annulus.
        if (!check(video.cut(video.total / kAnnulusAlign * kAnnulusAlign), "video cut")) return 1;
        // Audio and metadata are cut at a rounded-up position, which can lie ahead of the bytes
        // written so far; later frames or the filler from close() reach it.
        for (int c = 1; c <= kChannels; ++c)
            if (!check(streams[c].cut(roundUp(frame * kAudioFrame)), "audio cut")) return 1;
        if (!check(streams.back().cut(roundUp(frame * kRTMetaFrame)), "metadata cut")) return 1;
    }
    for (auto& s : streams)
        if (!check(s.close(), "close")) return 1;
    // The bound leaves out the last stream: the metadata file gets no footer.
    for (std::size_t i = 0; i + 1 < streams.size(); ++i) {
        std::uint8_t* footer = nullptr;
        if (!check(streams[i].writer->getFooterBuffer(4096, footer), "footer buffer")) return 1;
        std::memset(footer, 0, 4096);
        if (!check(streams[i].writer->completeFooter(), "footer")) return 1;
    }
    for (auto& s : streams)
        if (!check(s.writer->completeHeader(), "header")) return 1;
    // An unfinished file is only reported; the exit code depends on the manager's status alone.
    for (auto& s : streams)
        if (s.writer->checkFinished() != 0) std::fprintf(stderr, "a file is not finished\n");
    manager.stop();
    WriteManagerStatus status;
    manager.getStatus(status);
    // The time covers starting and stopping the manager as well as the frames.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int annuli = manager.impl().writerThread().annulusWritten();

    std::printf("frames %d, annuli %d, video body %.1f MB, status 0x%08X\n", kFrames, annuli, video.total / 1e6,
                status.code);
    std::printf("time %.3f s (%.1f x real time)\n", seconds, 60.0 / seconds);
    std::printf("resident: %ld KiB at start, %ld KiB with the manager built, peak %ld KiB\n", before, built,
                peakKiB());
    return status.code == 0 ? 0 : 1;
}
