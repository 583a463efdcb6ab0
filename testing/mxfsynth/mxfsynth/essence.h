#pragma once

// Elementary streams cut into frames, and the fixture maker that has ffmpeg produce them.

#include "testing/mxfsynth/mxfsynth/description.h"

namespace mxfsynth {

struct EssenceFrame {
    Bytes data;
    FrameIndexInfo index;
};

struct ElementaryStream {
    std::vector<EssenceFrame> frames; // in stored (bitstream) order
};

enum class EssenceKind {
    Mpeg2LongGop1080i25, // MPEG-2 4:2:2P@HL 50 Mb/s long GOP (12, M=3), interlaced
    D10_50_625i25,       // MPEG-2 4:2:2P@ML intra, 720x608, 250000-byte frames
    AvcIntra100_1080i25, // AVC-Intra class 100, 1920x1080 interlaced
    AvcIntra50_1080i25,  // AVC-Intra class 50, 1440x1080 interlaced
    AvcIntra100_1080p25, // AVC-Intra class 100, 1920x1080 progressive
    Dv625i25,            // DV 625/50, 144000-byte frames
};

// Runs ffmpeg (argv vector, no shell) into `dir` and cuts the result into frames.
// Throws std::runtime_error when ffmpeg fails or its output cannot be cut.
ElementaryStream makeEssence(EssenceKind kind, int frames, const std::string& dir);

// Frame cutting and GOP facts, independent of the reader under test.
ElementaryStream splitMpeg2(const Bytes& stream); // one frame a picture, headers kept with it
ElementaryStream splitAvc(const Bytes& stream);   // one frame an access unit (starts at an AUD)
ElementaryStream splitFixed(const Bytes& stream, size_t frameSize);

// Runs a program with a fixed argument vector; returns its exit status (-1 when it cannot start).
int runProgram(const std::vector<std::string>& argv, const std::string& stdoutPath = "");

} // namespace mxfsynth
