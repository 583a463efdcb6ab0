// Outside NonRealTimeMeta text through the clip's M01.XML writer: read as a stored file (every read
// operation, then stored again), and as the source clip's record that a recorded clip's document
// is built over, for disc channel counts the first byte picks. Only crashes, leaks and hangs count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include "testing/writeraccess/master_meta_access.h"
#include "writer/metafiles/mf_nrt_writer.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt.h"

namespace {

using namespace NorlWriter;

// Drives ClipNRTMetaStreamWriterImpl along two separate paths. The first parses the whole input,
// queries the result and stores it, even after a failed parse. The second skips the first byte,
// puts the remaining text into master metadata as NRT data, and stores only if init accepts it.
// parseRecord, installed once as the metadata's NRT parser, builds the record in the library's
// static area; the shared pointer frees it later, after the parser handle is gone.
std::shared_ptr<NrtMeta> parseRecord(const std::string& text) {
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    NrtMeta* meta = nullptr;
    ParseNrtMeta(text.data(), static_cast<std::int32_t>(text.size()), &meta, kNrtEntryLimit, handle, &info);
    metaDestroyParserHandle(handle);
    if (!meta) return nullptr;
    return std::shared_ptr<NrtMeta>(meta, [](NrtMeta* m) { nrtFreeNrtMeta(m); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Set up on the first call only. The library keeps working in this memory, and returning the
    // vector leaves its heap block, and so the address given to initMetaLib, unchanged.
    static std::vector<std::uint64_t> area = [] {
        std::vector<std::uint64_t> a((32u << 20) / 8, 0);
        initMetaLib(a.data(), a.size() * 8, nullptr);
        MasterMetadata::MasterMetadataTestAccess::setNrtParser([](const wchar_t* text, std::int32_t length) {
            return parseRecord(toUtf8(std::wstring(text, static_cast<std::size_t>(length))));
        });
        return a;
    }();
    // This cap also keeps the later casts of lengths to int32_t in range.
    if (size > (1u << 20)) return 0;

    ClipNRTMetaStreamWriterImpl reader;
    try {
        reader.parse(data, size);
    } catch (const ImplException&) {
    }
    std::int64_t duration = 0;
    std::uint8_t umid[32];
    std::uint8_t ubit[8];
    std::vector<std::array<std::uint8_t, 16>> ltc;
    reader.getDuration(duration);
    reader.getTargetMaterial(umid);
    reader.getLtcChangeTable(ltc);
    reader.getTypicalUbit(ubit);
    reader.store();

    if (size == 0) return 0;
    const std::wstring text = fromUtf8(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    std::uint8_t material[32] = {0x06, 0x0A, 0x2B, 0x34};
    meta.setMaterialPackageUID(material);
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(9));
    // Byte 0 supplies every choice below: 0xA8 gives fps 1, 10 disc channels, 5 channels and
    // umidMode 2.
    meta.setFps(static_cast<MasterMetadata::FpsType>(1 + data[0] % 8));
    meta.setDiscChNum(data[0] >> 4);
    meta.setChNum(data[0] >> 5);
    meta.setDuration(100);
    _Clip_Param param{};
    param.umidMode = (data[0] & 8) ? 2 : 0;
    meta.setClipParam(param);
    MasterMetadata::XmlTextData texts;
    texts.count = 1;
    texts.entries.push_back({text.c_str(), static_cast<std::int32_t>(text.size())});
    meta.setNRTMetaData(texts);
    ClipNRTMetaStreamWriterImpl writer;
    if (writer.init(meta) == 0) writer.store();
    return 0;
}
