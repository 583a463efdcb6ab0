/*
 * Sits in three callback chains at once, passing each call to the next handler where there is one
 * and comparing what goes by with what the header metadata promises. The header yields a list of
 * expected element keys and a set of track numbers; each content package gathers its own between
 * its start and end calls, and the end call compares them. The first non-empty list of either kind
 * becomes the reference, so without usable header values the first package sets the standard.
 * Picture size, length form, keys and track numbers each have a flag that silences the check after
 * its first finding.
 */
#include "core/essence/essence_element_validator.h"

#include <algorithm>
#include <set>
#include <sstream>
#include "core/api/message_ids.h"
#include "core/api/uuid_output.h"
#include "core/mxf/mxf_helpers.h"
#include "truv/HeaderMetadata.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

truv::KLVKey gcElementKey(std::uint8_t b12, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
    return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, b12, b13, b14, b15}};
}

// b7 is the version byte. The labels built here are compared with equalsIgnoringVersion, so its
// value does not decide a match; b13 to b15 do.
truv::KLVKey containerLabel(std::uint8_t b7, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
    return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, b7, 0x0d, 0x01, 0x03, 0x01, 0x02, b13, b14, b15}};
}

// These three labels differ only in byte 12. They select the tracks whose numbers headerMetadata
// collects; a track with another data definition is left out of the comparison.
const truv::KLVKey kPictureTrackLabel{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0, 0, 0}};
const truv::KLVKey kSoundTrackLabel{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0, 0, 0}};
const truv::KLVKey kDataTrackLabel{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x03, 0, 0, 0}};
const truv::KLVKey kRawPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00}};
const truv::KLVKey kVRALPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00}};
const truv::KLVKey kAncDataContainer = containerLabel(0x09, 0x0e, 0x00, 0x00);
// Equals the last four bytes of the DV picture key 18.01.01.00. Tracks that share this number are
// exempt from the duplicate warning.
const std::uint32_t kDVTrackNumber = 0x18010100;

// Byte 7 is skipped because key comparisons ignore the version too; a key with nothing but a
// version still counts as "any key".
bool isZeroKey(const truv::KLVKey& key) {
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 7 && key[i] != 0) return false;
    return true;
}

// Big-endian, byte 12 highest. The casts come before the shifts so that a byte of 0x80 or more
// does not shift into the sign bit of an int.
std::uint32_t trackNumberOf(const truv::KLVKey& key) {
    return std::uint32_t(key[12]) << 24 | std::uint32_t(key[13]) << 16 | std::uint32_t(key[14]) << 8 | key[15];
}

// A descriptor without a container gives the all-zero key, so callers need no separate case for
// it.
truv::KLVKey containerOf(const truv::FileDescriptor& descriptor) {
    return descriptor.hasEssenceContainer() ? descriptor.getEssenceContainer() : truv::KLVKey{};
}

// The first matching container wins. An all-zero result means that no key is prescribed, and
// compareElementKeys then adopts the first key it meets at that position.
truv::KLVKey expectedPictureKey(const truv::KLVKey& container) {
    if (isD10EssenceContainer(container)) return gcElementKey(0x05, 0x01, 0x01, 0x00);
    if (isDVEssenceContainer(container)) return gcElementKey(0x18, 0x01, 0x01, 0x00);
    if (container.equalsIgnoringVersion(containerLabel(0x02, 0x04, 0x60, 0x01))) return gcElementKey(0x15, 0x01, 0x05, 0x00);
    if (container.equalsIgnoringVersion(containerLabel(0x02, 0x04, 0x61, 0x07))) return gcElementKey(0x15, 0x01, 0x07, 0x00);
    if (container.equalsIgnoringVersion(kPrivateContainer)) return kRawPictureKey;
    if (isVRALEssenceContainer(container)) return kVRALPictureKey;
    if (isAvcEssenceContainer(container)) return gcElementKey(0x15, 0x01, 0x05, 0x00);
    if (container.equalsIgnoringVersion(kVC3FrameWrappedContainer)) return gcElementKey(0x15, 0x01, 0x0c, 0x00);
    if (isUncompressedPictureContainer(container)) return gcElementKey(0x15, 0x01, 0x02, 0x00);
    return {};
}

// count and index go into bytes 13 and 15, so every sound key depends on how many sound
// descriptors there are: the second of eight under the 0x03 wrapping gets 16.08.03.01. D10 ignores
// both and has one fixed key. An unlisted container gives the all-zero key.
truv::KLVKey expectedSoundKey(const truv::KLVKey& container, std::uint8_t count, std::uint8_t index) {
    if (isD10EssenceContainer(container)) return gcElementKey(0x06, 0x01, 0x10, 0x00);
    // The wrapping byte of the label reappears as byte 14 of the element key, so one loop covers
    // both wrappings.
    for (std::uint8_t wrapping : {std::uint8_t(0x03), std::uint8_t(0x01)})
        if (container.equalsIgnoringVersion(containerLabel(0x01, 0x06, wrapping, 0x00)))
            return gcElementKey(0x16, count, wrapping, index);
    if (container.equalsIgnoringVersion(containerLabel(0x03, 0x0a, 0x03, 0x00))) return gcElementKey(0x16, count, 0x0a, index);
    return {};
}

// Takes the first match in descriptor order. A null entry fails the cast and is passed over; with
// no match the result is null.
template <class T>
std::shared_ptr<T> firstFileDescriptorOf(const truv::MultipleDescriptor& multiple) {
    for (std::size_t i = 0; i < multiple.getFileDescriptorsCount(); ++i)
        if (auto typed = std::dynamic_pointer_cast<T>(multiple.getFileDescriptor(i))) return typed;
    return nullptr;
}

}  // namespace

// The three handlers are kept as plain pointers and not owned, so they must outlive the validator.
// Any of them may be null, which ends that chain here.
MXFEssenceValidator::MXFEssenceValidator(truv::MXFGCEssenceHandler* nextEssence, truv::TRUVMetadataHandler* nextMetadata,
                                         truv::MXFGCStructureHandler* nextGCStructure)
    : m_nextEssence(nextEssence), m_nextMetadata(nextMetadata), m_nextGCStructure(nextGCStructure) {}

// Records every element, wanted or not, since the package checks need the full list. The answer is
// the next handler's alone; without one it is false, though the element is still checked.
bool MXFEssenceValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    checkPictureSize(key, length);
    const bool wanted = m_nextEssence && m_nextEssence->acceptElement(key, length);
    // A sorted vector, not a set: its room stays from one content package to the next.
    const std::uint32_t number = trackNumberOf(key);
    // Keeps the numbers sorted and unique as they arrive, the form headerMetadata produces from
    // its set, so that plain vector equality can compare the two. With 0x15010500 and 0x16080301
    // stored, 0x16080300 goes in between them.
    const auto at = std::lower_bound(m_packageTrackNumbers.begin(), m_packageTrackNumbers.end(), number);
    if (at == m_packageTrackNumbers.end() || *at != number) m_packageTrackNumbers.insert(at, number);
    // Unlike the numbers, keys keep their arrival order and duplicates, because compareElementKeys
    // works by position.
    m_packageKeys.push_back(key);
    return wanted;
}

// The expected length form depends on the essence format, so nothing is checked until
// headerMetadata has built m_master. The data goes to the next handler first in either case.
void MXFEssenceValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
    if (!m_master) return;
    // Only the low byte tells the formats apart here; the higher bits are dropped before the
    // comparison.
    const std::uint32_t format = m_master->getEssenceFormat() & 0xff;
    if (format == truv::TRUVEssenceFormat::RAW || format == truv::TRUVEssenceFormat::VRAL)
        checkLengthForm(0x87);
    else if (format == truv::TRUVEssenceFormat::ProRes)
        checkLengthForm(0x84);
    else
        checkLengthForm(0x83);
}

void MXFEssenceValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
    checkLengthForm(0x83);
}

void MXFEssenceValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
    checkLengthForm(0x83);
}

void MXFEssenceValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
    checkLengthForm(0x83);
}

// Must arrive before the element callback it belongs to, since checkLengthForm looks only at the
// last value stored. In BER, 0x83 announces three length bytes and 0x87 seven.
void MXFEssenceValidator::setLengthForm(std::uint8_t form) {
    m_lengthForm = form;
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}

void MXFEssenceValidator::startHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}

void MXFEssenceValidator::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}

void MXFEssenceValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}

// Runs once for each metadata root delivered. The first usable one sets the references for keys
// and track numbers; later ones are compared with them just as content packages are.
void MXFEssenceValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (preface) {
        // Metadata that cannot be turned into a master view must not stop validation, so the
        // exception ends here and m_master keeps its earlier value, possibly null.
        try {
            m_master = truv::createTRUVMasterMetadata(preface);
        } catch (const std::exception&) {
            // the previous view stays
        }
    }
    // A set gives sorted, unique numbers, as compareTrackNumbers requires, and its insert result
    // reveals duplicates along the way.
    std::set<std::uint32_t> numbers;
    const auto storage = preface ? preface->getContentStorage() : nullptr;
    const auto package = findFirstOfType<truv::SourcePackage>(storage, &truv::ContentStorage::getPackage,
                                                              &truv::ContentStorage::getPackagesCount);
    if (package) {
        compareElementKeys(expectedElementKeys(*package));
        for (std::size_t i = 0; i < package->getTracksCount(); ++i) {
            const auto track = package->getTrack(i);
            const auto segment = track ? track->getSegment() : nullptr;
            // A track lacking a segment, data definition or number cannot be matched to an element
            // and is skipped without a message.
            if (!segment || !segment->hasDataDefinition() || !track->hasTrackNumber()) continue;
            const truv::KLVKey definition = segment->getDataDefinition();
            if (!definition.equalsIgnoringVersion(kPictureTrackLabel) && !definition.equalsIgnoringVersion(kSoundTrackLabel) &&
                !definition.equalsIgnoringVersion(kDataTrackLabel))
                continue;
            const std::uint32_t number = track->getTrackNumber();
            // No flag limits this warning: each repeated number gives one. The set still holds the
            // number once, so the list becomes shorter than the one a package with distinct keys
            // produces.
            if (!numbers.insert(number).second && number != kDVTrackNumber && m_errorHandler)
                m_errorHandler->warning(E_VELK_ITEM_VALUE, "duplicate Track.trackNumber");
        }
    }
    compareTrackNumbers(std::vector<std::uint32_t>(numbers.begin(), numbers.end()));
}

// The order is picture, sounds, data, and packages must deliver their elements in that order
// because the comparison goes by position. An empty result prescribes nothing and lets the first
// package set the keys.
std::vector<truv::KLVKey> MXFEssenceValidator::expectedElementKeys(const truv::SourcePackage& package) {
    std::vector<truv::KLVKey> keys;
    const auto descriptor = package.getDescriptor();
    const auto multiple = std::dynamic_pointer_cast<truv::MultipleDescriptor>(descriptor);

    auto picture = multiple ? firstFileDescriptorOf<truv::PictureDescriptor>(*multiple)
                            : std::dynamic_pointer_cast<truv::PictureDescriptor>(descriptor);
    // An unlisted picture container still adds its all-zero key; leaving it out would shift the
    // sounds by one and make the element count wrong.
    if (picture) keys.push_back(expectedPictureKey(containerOf(*picture)));

    std::vector<std::shared_ptr<truv::SoundDescriptor>> sounds;
    if (auto sound = std::dynamic_pointer_cast<truv::SoundDescriptor>(descriptor)) sounds.push_back(sound);
    if (multiple)
        for (std::size_t i = 0; i < multiple->getFileDescriptorsCount(); ++i)
            if (auto sound = std::dynamic_pointer_cast<truv::SoundDescriptor>(multiple->getFileDescriptor(i)))
                sounds.push_back(sound);
    // The count must be final before the first sound key is built, since each key contains it.
    // Eight descriptors give keys ending 16.08.xx.00 to 16.08.xx.07.
    const auto count = static_cast<std::uint8_t>(sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i)
        keys.push_back(expectedSoundKey(containerOf(*sounds[i]), count, static_cast<std::uint8_t>(i)));

    // Data elements are expected only beside other essence in a multiple descriptor. A container
    // other than kAncDataContainer gets the all-zero key, so the element is counted but its key is
    // left open.
    if (multiple) {
        if (auto data = firstFileDescriptorOf<truv::DataDescriptor>(*multiple))
            keys.push_back(containerOf(*data).equalsIgnoringVersion(kAncDataContainer) ? gcElementKey(0x17, 0x01, 0x02, 0x01)
                                                                                      : truv::KLVKey{});
    }
    return keys;
}

void MXFEssenceValidator::startGenericContainer(std::uint32_t bodySID) {
    if (m_nextGCStructure) m_nextGCStructure->startGenericContainer(bodySID);
}

void MXFEssenceValidator::endGenericContainer() {
    if (m_nextGCStructure) m_nextGCStructure->endGenericContainer();
}

// Without this reset the keys of the previous package would be counted again. clear() keeps the
// capacity, so later packages rarely allocate.
void MXFEssenceValidator::startContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->startContentPackage();
    m_packageTrackNumbers.clear();
    m_packageKeys.clear();
}

// Numbers are compared before keys, so an altered key that breaks both rules reports the track
// number first.
void MXFEssenceValidator::endContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->endContentPackage();
    compareTrackNumbers(m_packageTrackNumbers);
    compareElementKeys(m_packageKeys);
}

void MXFEssenceValidator::startSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->startSystemItem();
}

void MXFEssenceValidator::endSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->endSystemItem();
}

void MXFEssenceValidator::startEssenceItem(std::uint8_t itemType) {
    if (m_nextGCStructure) m_nextGCStructure->startEssenceItem(itemType);
}

void MXFEssenceValidator::endEssenceItem() {
    if (m_nextGCStructure) m_nextGCStructure->endEssenceItem();
}

void MXFEssenceValidator::fillItem(std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->fillItem(length);
}

void MXFEssenceValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->unknownItem(key, length);
}

void MXFEssenceValidator::checkPictureSize(const truv::KLVKey& key, std::uint64_t length) {
    if (m_pictureSizeReported || !m_master) return;
    if ((m_master->getEssenceFormat() & 0xff) != truv::TRUVEssenceFormat::UncompressedSD) return;
    if (!key.equalsIgnoringVersion(gcElementKey(0x15, 0x01, 0x02, 0x00))) return;

    const auto subsampling = m_master->getSubsampling();
    util::assert_true(!m_master->isProgressive(), "is interlaced");
    util::assert_true(subsampling.first == 2 && subsampling.second == 1, "is 422");
    const std::uint64_t width = 720;
    std::uint64_t height = 0;
    // The display height of one field selects the stored height of the whole frame: 243 gives 512
    // lines, 288 gives 608.
    const std::uint32_t displayHeight = m_master->getDisplaySize().second;
    if (displayHeight == 243) height = 512;
    else if (displayHeight == 288) height = 608;
    else util::assert_true(false, "recognised display size");

    std::uint64_t expected = 0;
    const std::uint32_t depth = m_master->getComponentDepth();
    // At 8 bits, 4:2:2 takes two bytes per pixel: 720 * 512 * 2 = 737280 bytes, or 875520 for 608
    // lines.
    if (depth == 8) {
        if (subsampling.first == 1 && subsampling.second == 1) expected = width * height * 3;
        else if (subsampling.first == 2 && subsampling.second == 1) expected = width * height * 2;
        else if (subsampling.first == 2 && subsampling.second == 2) expected = width * height * 3 / 2;
        else util::assert_true(false, "valid subsampling");
    } else if (depth == 10) {
        util::assert_true(subsampling.first == 2 && subsampling.second == 1, "valid subsampling");
        expected = (width + 47) / 48 * height * 128;
    } else {
        util::assert_true(false, "valid componentDepth");
    }
    // Stays false while sizes match, so each further picture is checked; the first mismatch sets
    // it and ends the check, even with no error handler to tell.
    m_pictureSizeReported = length != expected;
    if (m_pictureSizeReported && m_errorHandler)
        m_errorHandler->error(E_MXFVALIDATOR_UNEXPECTED_UNCOMPRESSED_PICTURE_SIZE, "unexpected picture size");
}

void MXFEssenceValidator::checkLengthForm(std::uint8_t expected) {
    if (m_lengthFormReported) return;
    m_lengthFormReported = m_lengthForm != expected;
    if (m_lengthFormReported && m_errorHandler) m_errorHandler->warning(E_MXFGC_LENGTH_FORM, "unexpected BER length form");
}

// The first non-empty list becomes the reference and is not replaced afterwards, not even by a
// differing one. An empty first list leaves the reference open for the next call.
void MXFEssenceValidator::compareTrackNumbers(const std::vector<std::uint32_t>& numbers) {
    if (m_referenceTrackNumbers.empty()) {
        m_referenceTrackNumbers = numbers;
        return;
    }
    if (m_trackNumbersReported || numbers == m_referenceTrackNumbers) return;
    m_trackNumbersReported = true;
    if (m_errorHandler) m_errorHandler->warning(E_VELK_ITEM_VALUE, "inconsistent Track.trackNumber and GC essence key");
}

// Compares by position against m_expectedKeys, which comes from the header or, failing that, from
// the first package that has elements.
void MXFEssenceValidator::compareElementKeys(const std::vector<truv::KLVKey>& keys) {
    if (m_expectedKeys.empty()) {
        if (!m_elementKeysReported) m_expectedKeys = keys;
        return;
    }
    if (m_elementKeysReported) return;
    // A missing or extra element would shift the positions after it, so the keys are not compared
    // at all. The shared flag also silences key mismatches in later packages.
    if (keys.size() != m_expectedKeys.size()) {
        m_elementKeysReported = true;
        if (m_errorHandler) m_errorHandler->warning(E_MXFVALIDATOR_INCORRECT_GC_KEY, "incorrect number of essence elements");
        return;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (isZeroKey(m_expectedKeys[i])) {
            // An open position takes the key found here and is fixed from then on. This goes on
            // after a mismatch earlier in the same list, so the remaining open positions are still
            // filled.
            m_expectedKeys[i] = keys[i];
        } else if (!m_elementKeysReported && !isZeroKey(keys[i]) && !keys[i].equalsIgnoringVersion(m_expectedKeys[i])) {
            m_elementKeysReported = true;
            if (m_errorHandler) {
                std::ostringstream text;
                text << "incorrect essence element key - " << keys[i];
                m_errorHandler->warning(E_MXFVALIDATOR_INCORRECT_GC_KEY, text.str());
            }
        }
    }
}

}  // namespace veridane
}  // namespace velk
