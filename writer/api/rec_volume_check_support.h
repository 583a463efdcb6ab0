#pragma once
// Test support: a clip recorded through the exported clip writer onto a stand-in volume, compared
// with what the source holds edit unit by edit unit, and the written files read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "writer/base/error_points.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/recording/kit_read_support.h"
#include "writer/recording/rec_audio_shaping.h"
#include "writer/recording/rec_engine_output.h"
#include "writer/api/rec_record_support.h"

namespace rectest {

inline bool haveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

// What the DV writer keeps of a DIF frame: the video blocks' payloads, then the VAUX blocks'.
inline std::string dvVideoAndAux(const std::vector<std::uint8_t>& dif, int sequences) {
    std::string video, aux;
    for (int s = 0; s < sequences; ++s) {
        const std::uint8_t* b = dif.data() + 12000 * s + 3 * 80;
        for (int k = 0; k < 3; ++k, b += 80) aux.append(reinterpret_cast<const char*>(b + 3), 77);
        for (int a = 0; a < 9; ++a) {
            b += 80;  // the audio block
            for (int k = 0; k < 15; ++k, b += 80) video.append(reinterpret_cast<const char*>(b + 3), 77);
        }
    }
    return video + aux;
}

// The QuantizationBits item of a written sound file's descriptor; 0 when there is none.
inline std::uint32_t quantizationBits(const std::string& file) {
    const std::string item("\x3D\x01\x00\x04", 4);
    const std::size_t at = file.find(item);
    if (at == std::string::npos || at + 8 > file.size()) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = at + 4; i < at + 8; ++i) v = v << 8 | static_cast<std::uint8_t>(file[i]);
    return v;
}

// ffprobe's duration of the file's stream of that kind, when ffprobe is there.
inline void expectProbed(const std::string& path, const std::string& kind, std::uint64_t duration) {
    if (!haveFfprobe()) return;
    const std::string out = probe(path);
    EXPECT_NE(out.find(kind + "," + std::to_string(duration)), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

struct RecordedAs {
    std::int32_t fps;     // the clip's frame-rate code (1: 25, 2: 29.97)
    int dvSequences = 0;  // DIF sequences a frame (DV clips)
};

// The writer refuses the clip before its first frame: the disc layout does not record its format.
inline void expectFormatRefused(const std::vector<std::uint8_t>& bytes,
                                const _Clip_Param& param = intaketest::defaultParam()) {
    NorlWriter::test::TempVolume volume{NorlWriter::test::TempVolume::Start::kBlankDisc};
    const Written w = record(wide(volume.root()), L"C0001", bytes, param);
    ASSERT_TRUE(w.raised);
    EXPECT_EQ(w.code, NorlWriter::kEngineFormatIntermingle) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(w.point, NorlWriter::errorpoint::mixedFormat) << w.message;
}

// The clip's folder holds its files; every written picture and every channel's samples equal the
// source's edit unit by edit unit; the kit finds nothing fatal and ffprobe gives the durations.
inline void expectRecordedAsTheSource(const std::vector<std::uint8_t>& bytes, const RecordedAs& e,
                                      const _Clip_Param& param = intaketest::defaultParam()) {
    const intaketest::IntakeResult source = intaketest::runIntake(bytes, 0, 4u << 20, param);
    ASSERT_FALSE(source.raised) << source.message;
    const std::size_t frames = source.record->units.size();
    ASSERT_GT(frames, 0u);

    NorlWriter::test::TempVolume volume{NorlWriter::test::TempVolume::Start::kBlankDisc};
    const Written w = record(wide(volume.root()), L"C0001", bytes, param);
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(w.status, NORL_TRUNCATE_NONE);
    const std::string folder = "QARIN/CLPR/C0001/";
    EXPECT_TRUE(volume.has(folder + "C0001R01.BIM"));
    EXPECT_TRUE(volume.has(folder + "C0001C01.SMI"));
    EXPECT_NE(volume.get(folder + "C0001M01.XML").find("<Duration value=\"" + std::to_string(frames) + "\""),
              std::string::npos);
    const std::string video = volume.get(folder + "C0001V01.MXF");
    const std::vector<std::string> elements = essenceOf(video);
    // DV: one video and one auxiliary element a frame.
    ASSERT_EQ(elements.size(), frames * (e.dvSequences ? 2 : 1));
    for (std::size_t n = 0; n < frames; ++n) {
        const intaketest::Unit& u = source.record->units[n];
        if (e.dvSequences)
            ASSERT_EQ(elements[2 * n] + elements[2 * n + 1], dvVideoAndAux(u.compound, e.dvSequences))
                << "picture " << n;
        else
            ASSERT_EQ(elements[n], std::string(u.picture.begin(), u.picture.end())) << "picture " << n;
    }
    EXPECT_EQ(kittest::kitFatal(video), "");
    // DV's video file holds the stripped DIF payloads under private keys, which ffprobe does not
    // read as essence.
    if (!e.dvSequences) expectProbed(volume.native(folder + "C0001V01.MXF"), "video", frames);
    const std::uint64_t samples =
        static_cast<std::uint64_t>(NorlWriter::getAudioSampleCount(e.fps, static_cast<std::int64_t>(frames)));
    const std::size_t channels = source.record->units[0].channels.size();
    ASSERT_GT(channels, 0u);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const std::string name = folder + "C0001A0" + std::to_string(ch + 1) + ".MXF";
        const std::string audio = volume.get(name);
        ASSERT_TRUE(soundPerUnit(audio, source.record->units, ch, samples * (source.record->bits / 8)));
        EXPECT_EQ(quantizationBits(audio), source.record->bits);
        EXPECT_EQ(kittest::kitFatal(audio), "");
        expectProbed(volume.native(name), "audio", samples);
    }
}

}  // namespace rectest
