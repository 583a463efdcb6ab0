#pragma once
// Test support: a clip recorded through the exported clip writer, and the written files read back.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "writer/api/ClipWriter.h"
#include "writer/base/NorlWriterException.h"
#include "testing/intake/clip_intake_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/read_whole.h"

namespace rectest {

struct Written {
    bool raised = false;
    std::uint32_t code = 0;
    std::string message;
    util::uuid point{};
    NorlWriter::RefusalDetail detail;  // what the refusing check read
    NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
    std::uint32_t repair = 0;  // the exception's repair status
    std::wstring id;           // the clip's id, once it ended
};

inline Written record(const std::wstring& root, const std::wstring& name, const std::vector<std::uint8_t>& bytes,
                      const _Clip_Param& param = intaketest::defaultParam()) {
    Written w;
    try {
        auto writer = NorlWriter::ClipWriter::create(root, name, param);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 20);
            std::uint32_t written = 0;
            writer->Write(bytes.data() + at, static_cast<std::uint32_t>(n), &written);
            at += n;
        }
        writer->Close(w.status);
        w.id = writer->GetClipId();
    } catch (const NorlWriterException& e) {
        w.raised = true;
        w.code = e.code();
        w.message = e.what();
        w.point = e.errorPoint();
        w.detail = e.detail();
        w.repair = e.repairStatus();
    }
    return w;
}

// Two seconds of D-10 with system items, as a recorder hands a clip over: the shortest clip the
// disc takes.
inline const std::vector<std::uint8_t>& shortD10Clip() {
    static const std::vector<std::uint8_t> bytes = [] {
        mxfsynth::PresetOptions o;
        o.frames = 50;
        o.systemItem = true;
        o.mpeg2Syntax = true;
        const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25, o));
        return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
    }();
    return bytes;
}

inline bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// The clip parameters of a clip recorded in the TESK format (AVC).
inline _Clip_Param teskParam() {
    _Clip_Param p = intaketest::defaultParam();
    p.recordTESK = true;
    return p;
}

inline std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vdntest::restOfBytes<std::vector<std::uint8_t>>(in);
}

// The top-level KLV packets of a written file in order, up to the first that is cut short.
struct Packet {
    std::size_t at = 0;     // the key's first byte
    std::size_t value = 0;  // the value's first byte
    std::uint64_t length = 0;
};
inline std::vector<Packet> packetsOf(const std::string& file) {
    std::vector<Packet> out;
    std::size_t at = 0;
    while (at + 17 <= file.size()) {
        const auto* k = reinterpret_cast<const std::uint8_t*>(file.data() + at);
        std::uint64_t length = k[16];
        std::size_t lengthBytes = 1;
        if (length & 0x80) {
            const std::size_t n = length & 0x7F;
            if (n == 0 || n > 8 || at + 17 + n > file.size()) break;
            length = 0;
            for (std::size_t i = 0; i < n; ++i) length = (length << 8) | k[17 + i];
            lengthBytes = 1 + n;
        }
        const std::size_t value = at + 16 + lengthBytes;
        if (length > file.size() - value) break;
        out.push_back({at, value, length});
        at = value + length;
    }
    return out;
}

// The essence elements of a written file in order (fill items and partitions stepped over).
inline std::vector<std::string> essenceOf(const std::string& file) {
    std::vector<std::string> out;
    for (const Packet& p : packetsOf(file)) {
        const auto* k = reinterpret_cast<const std::uint8_t*>(file.data() + p.at);
        // Essence elements: 06 0E 2B 34 01 02 01 .. 0D 01 03 01, or the private 0E 06 03 01 of DV.
        const bool family = (k[8] == 0x0D && k[9] == 1) || (k[8] == 0x0E && k[9] == 6);
        if (k[4] == 1 && k[5] == 2 && k[6] == 1 && family && k[10] == 3 && k[11] == 1)
            out.push_back(file.substr(p.value, p.length));
    }
    return out;
}

// The sound of a written audio file: `totalBytes` in all, and the source's edit units of channel
// `ch` one after the other from its start.
inline ::testing::AssertionResult soundPerUnit(const std::string& audioFile, const std::vector<intaketest::Unit>& units,
                                               std::size_t ch, std::uint64_t totalBytes) {
    std::string sound;
    for (const std::string& e : essenceOf(audioFile)) sound += e;
    if (sound.size() != totalBytes)
        return ::testing::AssertionFailure() << sound.size() << " bytes of sound, not " << totalBytes;
    std::size_t at = 0;
    for (std::size_t n = 0; n < units.size(); ++n) {
        const auto& expected = units[n].channels.at(ch);
        if (sound.compare(at, expected.size(), std::string(expected.begin(), expected.end())) != 0)
            return ::testing::AssertionFailure() << "sound of unit " << n;
        at += expected.size();
    }
    return ::testing::AssertionSuccess();
}

// Stream kinds and durations in their time bases (frames, samples) as Debian's ffprobe reads them.
inline std::string probe(const std::string& path) {
    return vdntest::commandOutput("ffprobe -v error -show_entries stream=codec_type,duration_ts -of csv=p=0 '" + path +
                                  "' 2>&1; echo rc=$?");
}

}  // namespace rectest
