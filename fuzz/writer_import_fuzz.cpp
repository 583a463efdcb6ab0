// The header/footer engine's import of a source clip over any bytes: header pack, header metadata
// and index, footer pack, footer metadata, then the clip-format judge, as the recording glue runs
// them. Every outcome must be a code. A clip with a footer is imported a second time cut inside its
// footer pack area, as a cut clip reaches the engine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include "testing/writeraccess/metalib_access.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/mxf_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MetaLibArea library;
    const mehftest::QuietDiagnostics quiet;
    MetaLibTestAccess::resetPlatformInfo();
    mehftest::storeOptPlatform();
    std::size_t footerAt = 0;
    {
        mehftest::ClipImport clip;
        clip.bytes.assign(data, data + size);
        mehftest::runImport(clip);
        if (!mehfIsError(clip.hdr) && clip.hdr != 1) mehfJudgeClipFormat(clip.info.get());
        if (clip.fpp != 1) footerAt = size - clip.footer.size();
    }
    if (footerAt > 0 && size > 0) {
        mehftest::ClipImport cut;
        const std::size_t keep = std::min<std::size_t>(size, footerAt + data[size - 1] % 512);
        cut.bytes.assign(data, data + keep);
        mehftest::runImport(cut);
    }
    return 0;
}
