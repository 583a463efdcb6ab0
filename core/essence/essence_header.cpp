/*
 * Reads facts the validators need out of the header metadata tree, without keeping any state.
 * Functions that take a root first cast it to a Preface, and a root of another type, or none,
 * gives the empty answer (0xFFFF for the container kind). The picture path runs from the content
 * storage to the first source package and on to pictureDescriptorOf, whose result can be handed to
 * avcSubDescriptor.
 */
#include "core/essence/essence_header.h"

#include "core/mxf/mxf_helpers.h"

namespace velk {
namespace veridane {

namespace {

// Sound containers (byte 7, the version, is never compared).
constexpr truv::KLVKey kAes3Container{
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x03, 0x00}};
// Differs from the AES3 label only in byte 14, 0x01 against 0x03, so that byte alone decides
// between the two audio bits.
constexpr truv::KLVKey kBwfContainer{
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00}};

}  // namespace

std::uint16_t essenceContainerKind(const std::shared_ptr<truv::MetadataRoot>& root) {
    auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface || !preface->hasEssenceContainers()) return 0xFFFF;
    // Sound and picture labels may come in either order, so they are collected apart and joined
    // after the loop: an AVC label and an AES3 label give 6 | 0x0200 = 0x0206.
    std::uint16_t audio = 0, video = 0;
    for (const auto& label : preface->getEssenceContainers()) {
        // The whole codes return at once and drop anything collected so far, so an AVC label
        // followed by a D-10 label still yields 0x0101.
        if (isD10EssenceContainer(label)) return 0x0101;
        if (isDVEssenceContainer(label)) return 0x0202;
        if (label.equalsIgnoringVersion(kMpegFrameWrappedContainer)) return 0x0203;
        if (label.equalsIgnoringVersion(kMpegClosedGopContainer)) return 0x0304;
        if (label.equalsIgnoringVersion(kPrivateContainer)) return 0x0205;
        if (isVRALEssenceContainer(label)) return 0x020A;
        // Within one half the last matching label wins, as each match overwrites the value before
        // it.
        if (isAvcEssenceContainer(label)) video = 6;
        else if (label.equalsIgnoringVersion(kVC3FrameWrappedContainer)) video = 7;
        else if (isUncompressedPictureContainer(label)) video = 9;
        else if (label.equalsIgnoringVersion(kAes3Container)) audio = 0x0200;
        else if (label.equalsIgnoringVersion(kBwfContainer)) audio = 0x0400;
    }
    // Sound alone is a valid result with a low byte of 0, for example 0x0400, which isAvcKind
    // rejects just as it rejects 0xFFFF.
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
    // A package without a descriptor also ends here, because casting an empty pointer gives an
    // empty pointer.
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
        // Stored before the denominator is tested: if every rate found has denominator 0, the last
        // of them is returned, so callers must still expect a zero denominator. Tracks with 0/0
        // and then 25/1 give 25/1. The result is empty only when no timeline track carries a rate.
        rate = track->getEditRate();
        if (rate->denominator != 0) break;
    }
    return rate;
}

}  // namespace veridane
}  // namespace velk
