// The picture manager over a 6-hour 59.94p long-GOP clip (about 1.3 M frames) with a
// concurrent writer thread that reports each annulus written: wall time of the whole clip,
// per-frame cost and the resident memory the frame book takes. PICT_BENCH_FRAMES overrides
// the frame count.

#include <sys/resource.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include "writer/metafiles/pict_manager.h"

namespace {

constexpr int kFramesPerAnnulus = 120;  // two seconds at 59.94p
constexpr int kChannels = 8;

// Answers a 15-picture GOP, I P B B ... in stream order, without looking at the bytes.
class GopParser : public PicturePointerParser {
public:
    // Steps through the two tables one entry per call and ignores its arguments. kRefs is a
    // permutation of 0 to 14, so stream order differs from display order: call 4 gives type 2 with
    // reference 5, and calls 5 and 6 give type 3 with references 3 and 4.
    bool getPicturePointerData(const std::uint8_t*, std::uint64_t, std::int32_t, MasterMetadata::TRUVKOBMasterMetadataEx&,
                               std::uint8_t& type, std::uint32_t& tr, bool& first) override {
        static const std::uint8_t kTypes[15] = {0, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};
        static const std::uint32_t kRefs[15] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10, 14, 12, 13};
        type = kTypes[m_n];
        tr = kRefs[m_n];
        first = m_n == 0;
        m_n = (m_n + 1) % 15;
        return true;
    }

private:
    // Belongs to the parser object, so a new parser starts again at the first picture of a GOP.
    int m_n = 0;
};

// The number follows the six characters of "VmRSS:"; strtol skips the blanks and stops at the
// unit. Gives -1 when the file or the line is missing.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process, so it does not
// fall when memory is released.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The annulus writer thread: takes annulus numbers and reports each as written.
class Writer {
public:
    void post(std::int32_t annulus) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(annulus);
        }
        // Notified after the lock is released, so the woken thread need not wait for the mutex.
        m_cv.notify_one();
    }
    void run() {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return !m_queue.empty(); });
            const std::int32_t annulus = m_queue.front();
            m_queue.pop_front();
            // The lock goes before the manager is called, so post() never waits for a notification
            // to finish.
            lock.unlock();
            // A negative number ends the thread. The queue is first in, first out, so annuli
            // posted before it are still reported.
            if (annulus < 0) return;
            PictureManager::instance().notifyAnnulusWritten(annulus);
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::int32_t> m_queue;
};

}  // namespace

int main() {
    const char* env = std::getenv("PICT_BENCH_FRAMES");
    // Multiplies before the integer division: 1 296 000 000 / 1001 gives 1 294 705 frames.
    const std::uint64_t frames = env ? std::strtoull(env, nullptr, 10) : 6ull * 3600 * 60000 / 1001;
    PictureManager::setParserFactory([] { return std::make_unique<GopParser>(); });
    PictureManager& pm = PictureManager::instance();
    MasterMetadata::TRUVKOBMasterMetadataEx master;
    master.setChNum(kChannels);
    master.setFps(static_cast<MasterMetadata::FpsType>(5));
    const std::uint8_t picture[4] = {0, 0, 1, 0};

    const long rssBefore = residentKiB();
    Writer writer;
    std::thread thread([&] { writer.run(); });
    const auto start = std::chrono::steady_clock::now();
    pm.resetForClip(master);
    std::int64_t position = 0;
    for (std::uint64_t f = 0; f < frames; ++f) {
        if (f % kFramesPerAnnulus == 0) {
            // The count is read before startAnnulus, so it still stands for the annulus just
            // filled. Frame 0 has none behind it.
            if (f != 0) writer.post(pm.annulusCount());
            pm.startAnnulus();
            pm.notifyVideoPosition(position);
            pm.notifyRTMetaPosition(position);
            for (int c = 0; c < kChannels; ++c) pm.notifyAudioPosition(position, c);
        }
        if (!pm.setPicture(picture, sizeof picture)) return 1;
        pm.notifyVideoElement(417792, 417000);
        for (int c = 0; c < kChannels; ++c) pm.notifyAudioElement(c, 2400);
        pm.notifyRTMetaElement(3072);
        // Only the video element size advances the position, so the second annulus starts at 120 *
        // 417792 = 50 135 040.
        position += 417792;
    }
    pm.notifyEnd();
    // The last annulus has no successor in the loop to post it, so it is posted here, before the
    // wait below.
    writer.post(pm.annulusCount());
    const std::int32_t reason = pm.waitTruncateReason();
    const auto end = std::chrono::steady_clock::now();
    // Posted after the end time is taken, which keeps the thread's shutdown out of the
    // measurement.
    writer.post(-1);
    thread.join();
    const long rssAfter = residentKiB();

    const double seconds = std::chrono::duration<double>(end - start).count();
    std::printf("frames %llu, annuli %d, reason %d\n", static_cast<unsigned long long>(pm.getFrameCount()),
                pm.annulusCount(), reason);
    std::printf("time %.3f s, %.1f ns per frame\n", seconds, seconds * 1e9 / static_cast<double>(frames));
    std::printf("resident %ld KiB before, %ld KiB after (+%ld KiB, %.1f bytes per frame), peak %ld KiB\n", rssBefore,
                rssAfter, rssAfter - rssBefore, (rssAfter - rssBefore) * 1024.0 / static_cast<double>(frames), peakKiB());
    // The exit code fails the run when the manager's frame count differs from the frames fed or
    // the reason is not 0.
    return pm.getFrameCount() == frames && reason == 0 ? 0 : 1;
}
