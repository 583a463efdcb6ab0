#pragma once
// Files for the frame-header validators: a synthesised preset whose container, coding label,
// picture key and descriptor values are swapped for the format under test.

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include "core/essence/essence_test_support.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace velk {
namespace veridane {
namespace testing {

struct PictureSetup {
    mxfsynth::PresetId base = mxfsynth::PresetId::AvcIntra100_1080i25;
    mxfsynth::UL container{};
    mxfsynth::UL coding{};
    mxfsynth::UL pictureKey{};
    // Descriptor properties by their table name ("GenericPictureEssenceDescriptor.StoredWidth"):
    // a value, or none to leave the property out.
    std::vector<std::pair<std::string, std::optional<mxfsynth::Bytes>>> properties;
    bool ancData = false;  // an ANC data track beside the picture
    // Runs on the clip before its header is made (sub-descriptors and the like).
    std::function<void(mxfsynth::ClipModel&)> editClip;
    // Runs on the description last, for anything else a test needs.
    std::function<void(mxfsynth::FileDescription&)> change;
};

inline void replaceLabel(mxfsynth::Bytes& bytes, const mxfsynth::UL& from, const mxfsynth::UL& to) {
    for (std::size_t i = 0; i + 16 <= bytes.size(); ++i)
        if (std::equal(from.begin(), from.end(), bytes.begin() + std::ptrdiff_t(i))) std::copy(to.begin(), to.end(), bytes.begin() + std::ptrdiff_t(i));
}

// "060e2b34..." (dots allowed) as a label.
inline mxfsynth::UL hexUL(const std::string& text) {
    mxfsynth::UL out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < text.size() && n < 16;) {
        if (text[i] == '.') { ++i; continue; }
        out[n++] = static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

inline bool isPictureDescriptorSet(const std::string& name) {
    return name == "CDCIEssenceDescriptor" || name == "MPEGVideoDescriptor" || name == "RGBAEssenceDescriptor";
}

inline mxfsynth::Bytes buildPictureFile(const PictureSetup& setup, const std::vector<mxfsynth::Bytes>& frames) {
    mxfsynth::ElementaryStream stream;
    for (const auto& f : frames) stream.frames.push_back({f, {}});
    mxfsynth::PresetOptions options;
    options.essence = &stream;
    options.ancData = setup.ancData;
    options.editClip = setup.editClip;
    mxfsynth::FileDescription d = mxfsynth::makePreset(setup.base, options);

    // The base's own container and coding labels, as its picture descriptor holds them.
    mxfsynth::UL oldContainer{}, oldCoding{};
    for (auto& set : d.headerSets) {
        if (!isPictureDescriptorSet(set.name)) continue;
        const auto* c = set.find(mxfsynth::tables::property("FileDescriptor.EssenceContainer").tag);
        const auto* p = set.find(mxfsynth::tables::property("GenericPictureEssenceDescriptor.PictureEssenceCoding").tag);
        if (c) std::copy(c->value.begin(), c->value.end(), oldContainer.begin());
        if (p) std::copy(p->value.begin(), p->value.end(), oldCoding.begin());
    }
    for (auto& label : d.essenceContainers)
        if (label == oldContainer) label = setup.container;
    for (auto& set : d.headerSets) {
        for (auto& property : set.properties) {
            replaceLabel(property.value, oldContainer, setup.container);
            replaceLabel(property.value, oldCoding, setup.coding);
        }
        if (!isPictureDescriptorSet(set.name)) continue;
        for (const auto& [name, value] : setup.properties) {
            const auto& def = mxfsynth::tables::property(name);
            auto& props = set.properties;
            const auto it = std::find_if(props.begin(), props.end(), [&](const mxfsynth::Property& p) { return p.tag == def.tag; });
            if (!value) {
                if (it != props.end()) props.erase(it);
            } else if (it != props.end()) {
                it->value = *value;
            } else {
                mxfsynth::Property p;
                p.tag = def.tag;
                p.ul = hexUL(def.ul);
                p.value = *value;
                props.push_back(p);
            }
        }
    }
    for (auto& partition : d.partitions)
        for (auto& package : partition.packages)
            for (auto& e : package.elements)
                if (e.kind == mxfsynth::ItemKind::Picture) e.key = setup.pictureKey;
    if (setup.change) setup.change(d);
    return mxfsynth::build(d).bytes;
}

inline mxfsynth::UL ul(const truv::KLVKey& key) {
    mxfsynth::UL out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = key[i];
    return out;
}

// Runs ffmpeg on a test pattern into a raw file of the given encoder; returns its bytes.
inline mxfsynth::Bytes ffmpegRaw(const std::vector<std::string>& arguments, const std::string& stem) {
    TempDir dir(stem.c_str());
    const std::string out = dir.path + "/out.bin";
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(out);
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed");
    std::ifstream in(out, std::ios::binary);
    return vdntest::restOfBytes<mxfsynth::Bytes>(in);
}

inline mxfsynth::Bytes be32(std::uint32_t v) { return mxfsynth::be32(v); }

}  // namespace testing
}  // namespace veridane
}  // namespace velk
