#include "hdrftr/mehf_imp_api.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "hdrftr/mehf_import_support.h"
#include "hdrftr/mehf_test_support.h"
#include "metalib/meta_test_support.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/presets.h"

namespace {

using mehftest::ClipImport;

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<MetaLibArea>();
        mxfPlatformInfoResetForTest();
        mehftest::Diagnostics::install();
        mehftest::storeOptPlatform();
    }
    void TearDown() override {
        mxfPlatformInfoResetForTest();
        lib_.reset();
    }
    std::unique_ptr<MetaLibArea> lib_;
    mehftest::Diagnostics diag_;
};

TEST_F(Import, Explore) {
    for (mxfsynth::PresetId id : mxfsynth::allPresets()) {
        ClipImport r;
        r.bytes = mxfsynth::build(mxfsynth::makePreset(id)).bytes;
        mehftest::runImport(r);
        const MehfCommon& c = r.afterHeader;
        std::printf("%-28s hpp %d hdr %d fpp %d ftr %d codec %d fps %d dur %lld ch %d bits %d fk %d\n",
                    mxfsynth::presetName(id), r.hpp, r.hdr, r.fpp, r.ftr, c.videoCodec, c.fps,
                    static_cast<long long>(c.duration), c.audioChannels, c.bitsPerSample[0], c.formatKind);
        for (auto& e : mehftest::Diagnostics::errors()) std::printf("   %s\n", e.c_str());
        mehftest::Diagnostics::errors().clear();
    }
}

}  // namespace
