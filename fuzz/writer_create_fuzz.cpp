// The header/footer engine's creation side after the import of any bytes: the NRT judges over
// the items the import held, then the headers and footers of every output file with the source's
// values and general metadata region, and the finalisation. Every outcome must be a code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/writeraccess/metalib_access.h"
#include "writer/hdrftr/mehf_create_api.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_judge_nrt.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/mxf_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MetaLibArea library;
    const mehftest::QuietDiagnostics quiet;
    MetaLibTestAccess::resetPlatformInfo();
    mehftest::storeOptPlatform();
    mehftest::ClipImport clip;
    clip.bytes.assign(data, data + size);
    mehftest::runImport(clip);
    _MehfInfo* info = clip.info.get();
    if (clip.hdr != 1) mehfAsJudgeParseHeaderNrt(0, 0, info);
    if (clip.ftr != 1) mehfAsJudgeParseFooterNrt(0, 0, info);
    MehfCommon& c = info->common;
    std::vector<std::uint8_t> video(65536), sub(65536), gmeta(65536);
    std::vector<std::vector<std::uint8_t>> audio(8, std::vector<std::uint8_t>(65536));
    const std::uint8_t pick = size ? data[size / 2] : 0;
    c.create.audioChannels = pick % 9;
    for (int i = 0; i < 8; ++i) c.create.audioFormat[i] = 2 + (pick + i) % 4;
    c.create.subAspect = 3;
    c.create.regenTimecode = pick >> 7;
    auto areas = [&] {
        c.create.video = {video.data(), 65536};
        c.create.sub = {sub.data(), 65536};
        c.create.gmetaOut = {gmeta.data(), 65536};
        for (int i = 0; i < 8; ++i) c.create.audio[i] = {audio[i].data(), 65536};
    };
    areas();
    mehfAsCreateHeader(0, info);
    areas();
    mehfAsCreateFooter(0, info);
    mehfAsUpdateMdtKlv(0, info, static_cast<std::uint64_t>(size), 1);
    areas();
    mehfAsCreateHeader(0, info);
    return 0;
}
