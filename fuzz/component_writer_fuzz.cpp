// The component writer's stream parser over hostile streams. The input either is the stream itself
// (first byte's top bit set) or edits a sound component made at start: forged bytes in the header
// pack, header metadata, body key and length or footer pack, and a cut. Every outcome must be a code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "writer/api/component_writer.h"
#include "writer/component/comp_test_support.h"

namespace {

class NullSink : public NorlWriter::ComponentSink {
public:
    void begin(const NorlWriter::ComponentMasterMetadata&) override {}
    void put(const std::uint8_t*, std::uint32_t) override {}
    void end() override {}
};

const comptest::ComponentSource& source() {
    static const comptest::ComponentSource s = [] {
        NorlWriter::ensureWriterPlatformParams();
        return comptest::makeComponentSource(6, 50, 16, 50 * 3840);
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::size_t kChunks[8] = {1, 7, 16, 512, 4096, 65536, 1 << 20, 1 << 24};
    const std::size_t chunk = kChunks[data[0] & 7];
    std::vector<std::uint8_t> stream;
    if (data[0] & 0x80) {
        stream.assign(data + 1, data + size);
    } else {
        const comptest::ComponentSource& s = source();
        stream = s.bytes;
        std::size_t at = 3;
        for (; at + 3 <= size; at += 3) {
            // The top two bits choose the region: header pack and metadata, the body's key and
            // length, the footer pack, the body.
            const std::size_t place = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
            const std::size_t low = place & 0x3FFF;
            const std::size_t offset = place < 0x4000   ? low
                                       : place < 0x8000 ? s.keyAt - 64 + (low & 0x7F)
                                       : place < 0xC000 ? s.footerAt + (low & 0x1FF)
                                                        : s.bodyAt + low;
            if (offset < stream.size()) stream[offset] = data[at + 2];
        }
        const std::size_t cut = size >= 3 ? static_cast<std::size_t>(data[1] << 8 | data[2]) : 0;
        if (cut != 0) stream.resize(stream.size() * cut / 0x10000);
    }
    NorlWriter::_Component_Param param{};
    param.namingMode = 1;
    param.umidMode = (data[0] & 0x40) ? 2 : 1;
    auto writer = NorlWriter::ComponentWriter::createOver(std::make_shared<NullSink>(), param);
    try {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            std::uint32_t n = 0;
            writer->Write(stream.data() + at, static_cast<std::uint32_t>(std::min(chunk, stream.size() - at)), &n);
        }
        writer->Close();
    } catch (const NorlWriterException&) {
    }
    return 0;
}
