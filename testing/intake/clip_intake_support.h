#pragma once
// Test support for the clip intake: a fake recording engine behind the engine seam that records
// every edit unit it pulls, a driver that feeds a clip through ClipWriter in random chunks, and a
// helper that re-wraps recorded edit units into a clip's own layout.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include "writer/api/ClipWriter.h"
#include "writer/api/clip_writer_impl.h"
#include "writer/base/error_points.h"
#include "writer/recording/rec_edit_unit_source.h"
#include "writer/recording/rec_engine_seam.h"
#include "testing/writeraccess/engine_access.h"

namespace intaketest {

struct Unit {
    std::array<std::uint8_t, 8> timecode{};
    std::vector<std::uint8_t> umid;
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> compound;
    std::vector<std::vector<std::uint8_t>> channels;
    friend bool operator==(const Unit& a, const Unit& b) {
        return a.timecode == b.timecode && a.umid == b.umid && a.picture == b.picture && a.compound == b.compound &&
               a.channels == b.channels;
    }
};

struct EngineRecord {
    std::vector<Unit> units;
    int writes = 0;
    int ends = 0;
    int kills = 0;
    std::int32_t type = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    // Throws this from the write that would take unit n (0-based), when set.
    std::optional<std::size_t> throwAtUnit;
    // What that write throws: 0 the engine's exception, 1 a standard exception, 2 a bare int.
    int throwKind = 0;
    std::int32_t repairAnswer = 0;
    // Set as the clip's truncation status when the engine finishes the clip.
    NORL_TRUNCATE_STATUS truncateAtEnd = NORL_TRUNCATE_NONE;
};

inline std::vector<std::uint8_t> bytesOf(const NorlWriter::TRUVSource2::Buffer& b) {
    if (!b || !b->data()) return {};
    return std::vector<std::uint8_t>(b->data(), b->data() + b->size());
}

class FakeEngine : public NorlWriter::TRUVDriver2 {
public:
    FakeEngine(std::shared_ptr<NorlWriter::TRUVSource2> source, std::shared_ptr<EngineRecord> record)
        : m_source(std::move(source)), m_record(std::move(record)) {}
    void write() override {
        ++m_record->writes;
        const std::int32_t next = m_source->nextEditUnit();
        if (next == NorlWriter::TRUVSource2::kEnd) {
            ++m_record->ends;
            if (m_record->truncateAtEnd != NORL_TRUNCATE_NONE) NorlWriter::setTruncateStatus(m_record->truncateAtEnd);
        }
        if (next != NorlWriter::TRUVSource2::kReady) return;
        if (m_record->throwAtUnit && *m_record->throwAtUnit == m_record->units.size()) {
            if (m_record->throwKind == 1) throw std::runtime_error("engine out of order");
            if (m_record->throwKind == 2) throw 7;
            if (m_record->throwKind == 3) throw std::runtime_error("");
            throw NorlWriter::TRUVDriver2Exception("engine refused", 0x89000042, 2, L"rec_engine.cpp", L"write", 7);
        }
        auto& mm = m_source->getMasterMetadata();
        m_record->type = mm.getType();
        m_record->channels = mm.getChNum();
        m_record->bits = mm.getQuantizationBits();
        Unit u;
        std::memcpy(u.timecode.data(), m_source->getTimecode(), 8);
        u.umid = m_source->getBodyUmid()->umid;
        u.picture = bytesOf(m_source->getPicture());
        u.compound = bytesOf(m_source->getCompoundElement());
        for (std::uint32_t c = 1; c <= mm.getChNum() && c <= NorlWriter::kMaxAudioChannels; ++c)
            u.channels.push_back(bytesOf(m_source->getAudio(c)));
        m_record->units.push_back(std::move(u));
    }
    std::int64_t setupTimecode(std::int32_t, std::uint32_t, bool* dropFrame) override {
        if (dropFrame) *dropFrame = false;
        return 90000;
    }
    void kill() override { ++m_record->kills; }
    std::int32_t checkRepair() override { return m_record->repairAnswer; }

private:
    std::shared_ptr<NorlWriter::TRUVSource2> m_source;
    std::shared_ptr<EngineRecord> m_record;
};

// Puts the fake engine (and optionally a clip object) behind the seam for the scope.
class FakeEngineScope {
public:
    explicit FakeEngineScope(std::shared_ptr<EngineRecord> record,
                             std::shared_ptr<NorlWriter::ClipObject> clip = nullptr, bool refuseThread = false) {
        NorlWriter::EngineTestAccess::MakeClip makeClip;
        if (clip)
            makeClip = [clip](const std::wstring&, const std::wstring&, std::uint32_t) { return clip; };
        NorlWriter::EngineTestAccess::setFakes(
            std::move(makeClip),
            [record](std::shared_ptr<NorlWriter::TRUVSource2> source, std::shared_ptr<NorlWriter::ClipObject>) {
                return std::make_shared<FakeEngine>(std::move(source), record);
            },
            refuseThread);
    }
    ~FakeEngineScope() { NorlWriter::EngineTestAccess::clearFakes(); }
    FakeEngineScope(const FakeEngineScope&) = delete;
    FakeEngineScope& operator=(const FakeEngineScope&) = delete;
};

inline _Clip_Param defaultParam() {
    _Clip_Param p{};
    p.namingMode = 1;
    for (auto& a : p.audioMode) a = 1;
    p.tcMode = 1;
    p.dfndfMode = 1;
    p.umidMode = 1;
    return p;
}

struct IntakeResult {
    std::shared_ptr<EngineRecord> record = std::make_shared<EngineRecord>();
    bool raised = false;
    std::uint32_t code = 0;
    std::string message;
    std::string where;  // "create", "Write", "SetFileSize" or "Close"
    NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
    std::int64_t accepted = 0;
    std::int32_t repairStatus = 0;
    util::uuid point;
};

// Chunk sizes from 1 byte to maxChunk, from the seed; seed 0 writes the clip in one call.
inline IntakeResult runIntake(const std::vector<std::uint8_t>& bytes, std::uint32_t seed = 0,
                              std::uint32_t maxChunk = 4u << 20, _Clip_Param param = defaultParam(),
                              std::shared_ptr<EngineRecord> record = nullptr) {
    IntakeResult r;
    if (record) r.record = record;
    // A clip dropped after a failure leaves what its worker recorded for the next exception.
    NorlWriter::takeErrorPoint(true);
    FakeEngineScope scope(r.record);
    std::string stage = "create";
    try {
        auto writer = NorlWriter::ClipWriter::create(L"", L"clip", param);
        stage = "Write";
        std::mt19937 rng(seed);
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t n = bytes.size() - at;
            if (seed != 0) {
                // Mostly small pieces, now and then a large one, so both paths of every element are met.
                std::uniform_int_distribution<std::uint32_t> big(1, maxChunk), small(1, 600);
                const std::uint32_t want = (rng() % 4 == 0) ? big(rng) : small(rng);
                n = std::min<std::size_t>(n, want);
            }
            std::uint32_t written = 0;
            writer->Write(bytes.data() + at, static_cast<std::uint32_t>(n), &written);
            at += n;
        }
        stage = "Close";
        writer->Close(r.status);
        r.accepted = static_cast<const NorlWriter::ClipWriter&>(*writer).GetFileSize();
    } catch (const NorlWriterException& e) {
        r.raised = true;
        r.code = e.code();
        r.message = e.what();
        r.repairStatus = e.repairStatus();
        r.point = e.errorPoint();
        r.where = stage;
    }
    return r;
}

// The D-10 sound element of a unit's channels: a 4-byte header kept from the original element and
// eight 4-byte subframes a sample, the audio bits 4 to 27 of each (the splitter's reading reversed).
inline void encodeD10Sound(const Unit& u, std::uint32_t bytesPerSample, std::uint8_t* value, std::size_t length) {
    if (length < 4) return;
    const std::size_t samples = (length - 4) / 32;
    for (std::size_t s = 0; s < samples; ++s)
        for (std::size_t k = 0; k < u.channels.size() && k < 8; ++k) {
            std::uint8_t* sub = value + 4 + 32 * s + 4 * k;
            std::uint8_t out[4] = {};
            const std::vector<std::uint8_t>& ch = u.channels[k];
            for (std::uint32_t j = 0; j < bytesPerSample; ++j) {
                const std::size_t at = bytesPerSample * s + j;
                const std::uint8_t b = at < ch.size() ? ch[at] : 0;
                out[3 - bytesPerSample + j] |= static_cast<std::uint8_t>(b << 4);
                out[4 - bytesPerSample + j] |= static_cast<std::uint8_t>(b >> 4);
            }
            std::memcpy(sub, out, 4);
        }
}

// One element's place in a clip: where its value starts, its length and its key.
struct ElementSpot {
    std::array<std::uint8_t, 16> key{};
    std::uint64_t valueOffset = 0;
    std::uint64_t length = 0;
};
struct PackageSpots {
    std::uint64_t systemPackValue = 0;  // 0: none
    std::vector<ElementSpot> elements;  // picture, compound and sound elements
};

// Writes recorded edit units back into a clip laid out as `packages` says: the system pack's
// timecode, pictures, compound elements and sound (by element number, or as a D-10 AES3 element).
inline std::vector<std::uint8_t> rewrap(std::vector<std::uint8_t> clip, const std::vector<PackageSpots>& packages,
                                        const std::vector<Unit>& units, std::uint32_t d10BytesPerSample = 0) {
    for (std::size_t n = 0; n < packages.size() && n < units.size(); ++n) {
        const Unit& u = units[n];
        if (packages[n].systemPackValue) std::memcpy(clip.data() + packages[n].systemPackValue + 41, u.timecode.data(), 8);
        for (const ElementSpot& e : packages[n].elements) {
            std::uint8_t* v = clip.data() + e.valueOffset;
            const std::uint8_t type = e.key[12];
            const std::vector<std::uint8_t>* from = nullptr;
            if (type == 0x18) from = &u.compound;
            else if (type == 0x05 || type == 0x15) from = &u.picture;
            else if ((type == 0x06 || type == 0x16) && d10BytesPerSample) {
                encodeD10Sound(u, d10BytesPerSample, v, e.length);
                continue;
            } else if ((type == 0x06 || type == 0x16) && e.key[15] < u.channels.size()) {
                from = &u.channels[e.key[15]];
            }
            if (from && from->size() == e.length) std::memcpy(v, from->data(), e.length);
        }
    }
    return clip;
}

}  // namespace intaketest
