#include "core/essence/essence_header.h"

#include "core/mxf/mxf_helpers.h"

namespace velk {
namespace veridane {

namespace {

const truv::KLVKey& key(const char* text, truv::KLVKey& slot) {
    if (slot.isZero()) slot = truv::keyFromString(text);
    return slot;
}


}  // namespace

std::uint16_t essenceContainerKind(const std::shared_ptr<truv::MetadataRoot>& root) {
    auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface || !preface->hasEssenceContainers()) return 0xFFFF;
    static truv::KLVKey mpeg60, mpeg61, raw, vc3, aes3, bwf;
    key("06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01", mpeg60);
    key("06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.61.07", mpeg61);
    key("06.0e.2b.34.04.01.01.06.0e.06.0d.03.02.01.01.00", raw);
    key("06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00", vc3);
    key("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00", aes3);
    key("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00", bwf);
    std::uint16_t audio = 0, video = 0;
    for (const auto& label : preface->getEssenceContainers()) {
        if (isD10EssenceContainer(label)) return 0x0101;
        if (isDVEssenceContainer(label)) return 0x0202;
        if (label.equalsIgnoringVersion(mpeg60)) return 0x0203;
        if (label.equalsIgnoringVersion(mpeg61)) return 0x0304;
        if (label.equalsIgnoringVersion(raw)) return 0x0205;
        if (isVRALEssenceContainer(label)) return 0x020A;
        if (isAvcEssenceContainer(label)) video = 6;
        else if (label.equalsIgnoringVersion(vc3)) video = 7;
        else if (isUncompressedPictureContainer(label)) video = 9;
        else if (label.equalsIgnoringVersion(aes3)) audio = 0x0200;
        else if (label.equalsIgnoringVersion(bwf)) audio = 0x0400;
    }
    if (!audio && !video) return 0xFFFF;
    return static_cast<std::uint16_t>(audio | video);
}

std::shared_ptr<truv::PictureDescriptor> sourcePictureDescriptor(const std::shared_ptr<truv::MetadataRoot>& root) {
    auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface) return nullptr;
    auto storage = preface->getContentStorage();
    auto package = findFirstOfType<truv::SourcePackage>(storage, &truv::ContentStorage::getPackage,
                                                        &truv::ContentStorage::getPackagesCount);
    if (!package) return nullptr;
    return pictureDescriptorOf(*package);
}

std::shared_ptr<truv::PictureDescriptor> pictureDescriptorOf(const truv::SourcePackage& package) {
    auto descriptor = package.getDescriptor();
    if (auto multiple = std::dynamic_pointer_cast<truv::MultipleDescriptor>(descriptor))
        return findFirstOfType<truv::PictureDescriptor>(multiple, &truv::MultipleDescriptor::getFileDescriptor,
                                                        &truv::MultipleDescriptor::getFileDescriptorsCount);
    return std::dynamic_pointer_cast<truv::PictureDescriptor>(descriptor);
}

std::shared_ptr<truv::AVCVideoSubDescriptor> avcSubDescriptor(const std::shared_ptr<truv::PictureDescriptor>& picture) {
    if (!picture || !picture->hasSubDescriptors()) return nullptr;
    return findFirstOfType<truv::AVCVideoSubDescriptor>(std::shared_ptr<truv::GenericDescriptor>(picture), &truv::GenericDescriptor::getSubDescriptor,
                                                        &truv::GenericDescriptor::getSubDescriptorsCount);
}

std::optional<truv::MXFRational> materialEditRate(const std::shared_ptr<truv::MetadataRoot>& root) {
    auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface) return std::nullopt;
    auto storage = preface->getContentStorage();
    auto package = findFirstOfType<truv::MaterialPackage>(storage, &truv::ContentStorage::getPackage,
                                                          &truv::ContentStorage::getPackagesCount);
    if (!package) return std::nullopt;
    std::optional<truv::MXFRational> rate;
    for (std::size_t i = 0; i < package->getTracksCount(); ++i) {
        auto track = std::dynamic_pointer_cast<truv::TimelineTrack>(package->getTrack(i));
        if (!track || !track->hasEditRate()) continue;
        rate = track->getEditRate();
        if (rate->denominator != 0) break;
    }
    return rate;
}

}  // namespace veridane
}  // namespace velk
