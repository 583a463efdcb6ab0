// The index, header metadata and acquisition metadata validators on whole files read through the
// validator chain: synthesised files with one defect each, ffmpeg-made files and the external samples.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include "api/message_ids.h"
#include "mxf/mxf_file_validator.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/presets.h"

namespace velk {
namespace veridane {
namespace {

struct Finding {
    int level;
    util::uuid id;
    std::string text;
};

class RecordingLogger : public ErrorLogger {
public:
    void report(const util::uuid& id, int level, const std::string& text) override {
        ErrorLogger::report(id, level, text);
        if (level >= Warning) findings.push_back({level, id, text});
    }
    void fatalError(const util::uuid& id, const std::string& text) override { report(id, Fatal, text); }
    std::vector<Finding> findings;
};

std::vector<Finding> check(const std::shared_ptr<std::istream>& stream) {
    auto logger = std::make_shared<RecordingLogger>();
    MXFFileValidator validator("");
    validator.validate("/clips/C0001.MXF", stream, 0, logger);
    return logger->findings;
}

std::vector<Finding> checkBytes(const mxfsynth::Bytes& bytes) {
    return check(std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())));
}

std::vector<Finding> checkFile(const std::string& path) {
    return check(std::make_shared<std::ifstream>(path, std::ios::binary));
}

void print(const char* name, const std::vector<Finding>& findings) {
    std::cout << "== " << name << "\n";
    for (const auto& f : findings) std::cout << "  " << f.level << " " << f.text << "\n";
}

TEST(Survey, Print) {
    print("d10", checkBytes(mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::D10_50_625i25)).bytes));
    print("mpeg2 dummy", checkBytes(mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25)).bytes));
    print("avci100", checkBytes(mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25)).bytes));
    print("avc4k lg", checkBytes(mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::AvcLongGop4K_2160p50)).bytes));
    const std::string ext = std::string(VERIDANE_EXTERNAL_FIXTURES) + "/";
    for (const char* f : {"d10_50mbps_625i25_4ch24.mxf", "rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", "op1a_avci100_1080i25_4xmono24.mxf"})
        print(f, checkFile(ext + f));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
