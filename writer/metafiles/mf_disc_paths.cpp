/*
 * Builds the paths of the disc layout, supplies the two forms of the metadata file object, and
 * turns a clip's rate, begin and duration into timecode values. The path functions build on one
 * another, all starting from makeQarinPath. Both file forms wrap a handle from the volume and turn
 * its failures into codes for getLastError, but they keep different ones: the disc form the
 * latest, the write-once form the first. The timecode functions choose a kind from the rate code
 * and drop flag, halve frames at 50p and 59.94p, and clamp them to 32 bits.
 */
#include "writer/metafiles/mf_disc_paths.h"

#include <limits>

#include "writer/disc/rmedia_codes.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/metafiles/mf_enum_texts.h"

namespace NorlWriter {

std::wstring makeQarinPath(const std::wstring& root) {
    std::wstring path = root;
    // A separator is added only when the root does not end in one, so "D:" and "D:\" both give
    // "D:\QARIN", and an empty root gives "\QARIN".
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path + L"QARIN";
}
std::wstring makeClprPath(const std::wstring& root) { return makeQarinPath(root) + L"\\CLPR"; }
std::wstring makeEdtrPath(const std::wstring& root) { return makeQarinPath(root) + L"\\EDTR"; }
std::wstring makeClipFolderPath(const std::wstring& root, const std::wstring& id) {
    return makeClprPath(root) + L"\\" + id;
}
std::wstring makeEditlistFolderPath(const std::wstring& root, const std::wstring& id) {
    return makeEdtrPath(root) + L"\\" + id;
}
std::wstring makeIndexFilePath(const std::wstring& root) { return makeQarinPath(root) + L"\\INDEX.XML"; }
std::wstring makeAliasFilePath(const std::wstring& root) { return makeQarinPath(root) + L"\\ALIAS.XML"; }
std::wstring makeDiscMetaFilePath(const std::wstring& root) {
    return makeQarinPath(root) + L"\\DISCMETA.XML";
}
std::wstring makeDiscInfoFilePath(const std::wstring& root) {
    return makeQarinPath(root) + L"\\DISCINFO.XML";
}
// The id appears twice, as folder and as file prefix: an empty root with E0001 gives
// "\QARIN\EDTR\E0001\E0001E01.SMI".
std::wstring makeEditlistFilePath(const std::wstring& root, const std::wstring& id) {
    return makeEditlistFolderPath(root, id) + L"\\" + id + L"E01.SMI";
}
std::wstring makePicturePointerFilePath(const std::wstring& root, const std::wstring& id) {
    return makeClipFolderPath(root, id) + L"\\" + id + L"I01.PPN";
}
std::wstring makeNrtMetaFilePath(const std::wstring& root, const std::wstring& id) {
    // The emptiness check comes first, so id[0] is read only when there is a character to compare.
    // C0001 gives the folder "\QARIN\CLPR\C0001" and any other first letter leads to EDTR.
    const std::wstring folder =
        (!id.empty() && id[0] == L'C') ? makeClipFolderPath(root, id) : makeEditlistFolderPath(root, id);
    return folder + L"\\" + id + L"M01.XML";
}

namespace {

// The form for rewritable discs. Each failure overwrites the last code and a success does not
// clear it, so getLastError means something only right after a call that returned false. Calls
// made before a successful create or open fail with their own code.
class DiscMetaFile : public NRTMetaFile {
public:
    explicit DiscMetaFile(MetaVolumeFiles& volume) : m_volume(volume) {}
    bool create(const std::wstring& path) override {
        m_file = m_volume.create(path);
        return m_file ? true : fail(kErrCreate);
    }
    bool open(const std::wstring& path) override {
        m_file = m_volume.open(path);
        return m_file ? true : fail(kErrCreate);
    }
    bool addFileAllocation(std::uint32_t first, std::uint32_t count) override {
        return (m_file && m_file->addFileAllocation(first, count)) ? true : fail(kErrAllocate);
    }
    bool getSize(std::uint64_t& size) override {
        return (m_file && m_file->getSize(size)) ? true : fail(kErrSize);
    }
    // count is the wanted length on entry and the handle's answer on return. A short write is a
    // failure even when the handle reports success, and count then still tells how much it
    // reported.
    bool write(const std::uint8_t* bytes, std::uint64_t& count) override {
        const std::uint64_t wanted = count;
        if (!m_file) {
            count = 0;
            return fail(kErrWrite);
        }
        const bool ok = m_file->write(bytes, count);
        return (ok && count == wanted) ? true : fail(kErrWrite);
    }
    // && binds tighter than ?:, so a missing handle takes the failure branch as well.
    bool flush() override { return m_file && m_file->flush() ? true : fail(kErrWrite); }
    bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) override {
        count = 0;
        return (m_file && m_file->read(buffer, capacity, count)) ? true : fail(kErrRead);
    }
    std::uint32_t getLastError() const override { return m_status; }

private:
    bool fail(std::uint32_t code) {
        m_status = code;
        return false;
    }
    MetaVolumeFiles& m_volume;
    std::unique_ptr<MetaFileHandle> m_file;
    std::uint32_t m_status = 0;
};

// On write-once media nothing is reserved, and the file's first failure is its last error: it
// refuses every later write, while reads and sizes still answer.
class WriteOnceMetaFile : public NRTMetaFile {
public:
    explicit WriteOnceMetaFile(MetaVolumeFiles& volume) : m_volume(volume) {}
    bool create(const std::wstring& path) override {
        m_file = m_volume.create(path);
        return m_file ? true : fail(AnnulusFileIO::kRMediaOpenFailed);
    }
    bool open(const std::wstring& path) override {
        m_file = m_volume.open(path);
        return m_file ? true : fail(AnnulusFileIO::kRMediaOpenFailed);
    }
    bool addFileAllocation(std::uint32_t, std::uint32_t) override { return true; }
    bool getSize(std::uint64_t& size) override {
        if (!m_file) return fail(AnnulusFileIO::kRMediaOpenFailed);
        return m_file->getSize(size) ? true : fail(AnnulusFileIO::kRMediaSizeFailed);
    }
    bool write(const std::uint8_t* bytes, std::uint64_t& count) override {
        const std::uint64_t wanted = count;
        // The status is tested before the handle is touched, so after any failure, also of a read
        // or a size query, no further bytes reach the volume. Nothing in this class sets it back
        // to 0, so a later successful create or open on the same object does not allow writing
        // again.
        if (m_status == 0 && m_file && m_file->write(bytes, count) && count == wanted) return true;
        count = 0;
        // fail() keeps an earlier code, so the one chosen here is recorded only when this is the
        // object's first failure.
        return fail(m_file ? AnnulusFileIO::kRMediaWriteFailed : AnnulusFileIO::kRMediaOpenFailed);
    }
    bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) override {
        count = 0;
        if (!m_file) return fail(AnnulusFileIO::kRMediaOpenFailed);
        return m_file->read(buffer, capacity, count) ? true : fail(AnnulusFileIO::kRMediaReadFailed);
    }
    std::uint32_t getLastError() const override { return m_status; }

private:
    bool fail(std::uint32_t code) {
        if (m_status == 0) m_status = code;
        return false;
    }
    MetaVolumeFiles& m_volume;
    std::unique_ptr<MetaFileHandle> m_file;
    std::uint32_t m_status = 0;
};

// Limits the value at either end instead of letting the cast wrap, which could turn a very large
// frame into a small or negative one.
std::int32_t clampFrame(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::shared_ptr<NRTMetaFile> makeNRTMetaFile(MetaVolumeFiles& volume, bool writeOnce) {
    if (writeOnce) return std::make_shared<WriteOnceMetaFile>(volume);
    return std::make_shared<DiscMetaFile>(volume);
}

std::shared_ptr<NRTMetaFile> makeNRTMetaFile(MetaVolumeFiles& volume) {
    return makeNRTMetaFile(volume, ZymaCtrlVolume::writeOnceOf(volume.nativeRoot()));
}

// The codes 1 to 8 each have a kind; any other gives 1. The drop flag counts only for codes 2, 5
// and 7 and is ignored for the rest.
std::int32_t videoTimecodeKind(std::int32_t fps, bool drop) {
    switch (fps) {
    case 2: case 7: return drop ? 5 : 4;
    case 3: case 8: return 2;
    case 4: return 6;
    case 5: return drop ? 8 : 7;
    case 1: case 6: return 3;
    default: return 1;
    }
}

// Differs from the video kinds at the two halved rates: code 4 gives 3 instead of 6, and code 5
// gives 4 or 5 instead of 7 or 8. The sub-stream is thus labelled at half the video rate, which
// matches its halved frame numbers.
std::int32_t subStreamTimecodeKind(std::int32_t fps, bool drop) {
    switch (fps) {
    case 2: case 5: case 7: return drop ? 5 : 4;
    case 3: case 8: return 2;
    case 1: case 4: case 6: return 3;
    default: return 1;
    }
}

// The same mapping as videoTimecodeKind, so a change to one usually concerns the other.
std::int32_t componentTimecodeKind(std::int32_t fps, bool drop) {
    switch (fps) {
    case 1: case 6: return 3;
    case 2: case 7: return drop ? 5 : 4;
    case 3: case 8: return 2;
    case 4: return 6;
    case 5: return drop ? 8 : 7;
    default: return 1;
    }
}

bool clipInfoTimecodes(std::int32_t fps, bool drop, std::int64_t begin, std::int64_t duration,
                       ClipTimecodes& out) {
    const std::int32_t vk = videoTimecodeKind(fps, drop), sk = subStreamTimecodeKind(fps, drop);
    // Sums in 64 bits first: a hostile begin or duration must not overflow.
    const bool halve = isFps50pOr59_94p(fps);
    // The shift drops an odd last frame, and it is applied to the sum rather than to its parts.
    // With begin 101 and duration 101 the video runs from 50 to 101, but the sub-stream ends at
    // 50.
    auto frame = [halve](std::int64_t v) { return clampFrame(halve ? (v >> 1) : v); };
    std::int64_t end = 0;
    // The sum can overflow only when both values have the same sign, so the sign of duration tells
    // which limit to take. clampFrame then brings it down to 32 bits.
    if (__builtin_add_overflow(begin, duration, &end))
        end = duration > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    out.videoIn = {vk, frame(begin)};
    out.videoOut = {vk, frame(end)};
    out.subStreamIn = {sk, 0};
    out.subStreamOut = {sk, frame(duration)};
    return halve;
}

void componentTimecodes(std::int32_t fps, std::int64_t duration, TimecodeValue& in, TimecodeValue& out) {
    // Components are labelled without drop-frame: at code 5, a duration of 600 gives kind 7 and
    // the range 0 to 300.
    const std::int32_t kind = componentTimecodeKind(fps, false);
    const bool halve = isFps50pOr59_94p(fps);
    in = {kind, 0};
    out = {kind, clampFrame(halve ? (duration >> 1) : duration)};
}

}  // namespace NorlWriter
