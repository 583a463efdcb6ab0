#pragma once
// Runs the import entry points over a whole MXF file in the order the recording engine's glue
// keeps: header pack, header metadata, footer pack and, when the footer carries metadata, the
// footer metadata.

#include <cstring>
#include <memory>
#include <vector>

#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/mxf_platform.h"

namespace mehftest {

struct ClipImport {
    std::int32_t hpp = 1, hdr = 1, fpp = 1, ftr = 1;  // 1: not run
    std::unique_ptr<_MehfInfo> info = std::make_unique<_MehfInfo>();
    std::vector<std::uint8_t> bytes;  // the file; the footer copy is changed in place
    std::vector<std::uint8_t> footer;
    MehfCommon afterHeader{};  // the common area as the header metadata import left it
};

inline void storeOptPlatform() {
    const std::uint8_t opt[8] = {0, 'O', 0, 'p', 0, 't', 0, ' '};
    const std::uint8_t two[8] = {0, '2', 0, '.', 0, '0', 0, '0'};
    mxfSetPlatformInfo(1, 0x305, opt, two);
}

inline MehfClipParam footerParam(const MehfCommon& c) { return mehfFooterClipParam(c); }

inline void runImport(ClipImport& r, std::int32_t umidKind = 1) {
    MehfCommon& c = r.info->common;
    c.umidKind = umidKind;
    const std::size_t size = r.bytes.size();
    c.srcAdrs = r.bytes.data();
    c.srcSize = static_cast<std::int32_t>(std::min<std::size_t>(size, 512));
    r.hpp = mehfAsImportParseHpp(0, r.info.get());
    if (mehfIsError(r.hpp)) return;
    const std::size_t total = std::min<std::size_t>(static_cast<std::size_t>(c.partitionTotal), size);
    if (total < 512) return;
    c.srcAdrs = r.bytes.data() + 512;
    c.srcSize = static_cast<std::int32_t>(total - 512);
    r.hdr = mehfAsImportParseHdrMtdIdx(0, r.info.get());
    r.afterHeader = c;
    if (mehfIsError(r.hdr)) return;
    const std::size_t footerAt = static_cast<std::size_t>(c.runIn) + static_cast<std::size_t>(c.footerPosition);
    if (c.footerPosition == 0 || footerAt >= size) return;
    // A cut clip ends inside its footer pack area: the engine gets the bytes there are, in a
    // buffer of exactly that size.
    r.footer.assign(r.bytes.begin() + static_cast<std::ptrdiff_t>(footerAt), r.bytes.end());
    r.footer.shrink_to_fit();
    const std::int32_t formatKind = c.formatKind;
    c.srcAdrs = r.footer.data();
    c.srcSize = static_cast<std::int32_t>(std::min<std::size_t>(r.footer.size(), 512));
    r.fpp = mehfAsImportParseFpp(0, r.info.get());
    if (mehfIsError(r.fpp) || formatKind == 2 || c.headerByteCount == 0 || r.footer.size() <= 512) return;
    const std::size_t length = std::min<std::size_t>(r.footer.size(), 512 + static_cast<std::size_t>(c.headerByteCount));
    c.srcAdrs = r.footer.data() + 512;
    c.srcSize = static_cast<std::int32_t>(length - 512);
    MehfClipParam p = footerParam(c);
    r.ftr = mehfAsImportParseFtrMtdIdx(0, r.info.get(), &p);
}

}  // namespace mehftest
