/*
 * Sits between an MXF reader and three next handlers, passing essence and metadata on while
 * comparing the maker's pixel aspect ratio with the one the header implies. Acquisition metadata
 * arrives by two routes, ANC data elements and picture metadata sets; both are decoded with the
 * shared m_parser and end in checkConsistency. headerMetadata has to come first, because it stores
 * the aspect ratio, display size and field layout that later frames are compared with. Frames
 * before it are forwarded but not compared. A mismatch is reported once per validator, an ANC
 * decoding failure for each element.
 */
#include "core/mxf/acquisition_validator.h"

#include <numeric>
#include "core/api/message_ids.h"
#include "core/essence/anc_acquisition.h"
#include "core/essence/essence_header.h"
#include "core/mxf/mxf_helpers.h"
#include "core/util/anc_data.h"
#include "core/util/null_deleter.h"

namespace velk {
namespace veridane {

namespace {

// Just the first 12 bytes take part in the comparison in isDataItemKey; the trailing zeros are
// padding to a full key.
const truv::KLVKey kDataItemPrefix = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.00.00.00.00");
const truv::KLVKey kPixelAspectItem = truv::keyFromString("9c.ef.38.e7.d8.04.25.c1.c3.d1.e1.10.9c.ad.11.e0");
constexpr std::uint16_t kUserDefinedMetadataTag = 0xe110;

// Bytes 10 and 11 get a zero mask, so sets whose identifiers differ only there are meant to match
// the same label.
MaskedLabel makerSetIdentifier() {
    MaskedLabel label;
    label.value = truv::keyFromString("96.69.08.00.46.78.03.1c.20.50.00.00.f0.c0.11.81");
    for (std::size_t i = 0; i < 16; ++i) label.mask.bytes[i] = (i == 10 || i == 11) ? 0 : 0xff;
    return label;
}

bool isDataItemKey(const truv::KLVKey& key) {
    for (std::size_t i = 0; i < 12; ++i)
        if (i != 7 && key[i] != kDataItemPrefix[i]) return false;
    return key[12] == 0x07 || key[12] == 0x17;
}

// Separate fields (1), mixed fields (3) and segmented frames (4): the display height is that
// of one field.
bool fieldHeights(const std::shared_ptr<truv::MetadataRoot>& root) {
    // Without a picture descriptor or a frame layout the answer is false, so the display height is
    // then taken as that of the whole frame.
    const auto picture = sourcePictureDescriptor(root);
    if (!picture || !picture->hasFrameLayout()) return false;
    const auto layout = picture->getFrameLayout();
    return layout == 1 || layout == 3 || layout == 4;
}

}  // namespace

MXFAcquisitionMetadataValidator::MXFAcquisitionMetadataValidator(truv::MXFGCEssenceHandler* essence,
                                                                 truv::MXFSDTICPSystemHandler* system,
                                                                 truv::TRUVMetadataHandler* metadata)
    : m_nextEssence(essence),
      m_nextSystem(system),
      m_nextMetadata(metadata),
      m_parser(truv::createMXFAcquisitionMetadataModelParser()) {}

// The parser wants a shared_ptr, but the handler belongs to the caller. The null deleter keeps the
// parser from freeing it, so the handler must outlive its use here.
void MXFAcquisitionMetadataValidator::setErrorHandler(truv::ErrorHandler* handler) {
    m_errorHandler = handler;
    m_parser->setErrorHandler(std::shared_ptr<truv::ErrorHandler>(handler, util::null_deleter()));
}

// The next handler is asked first, but data items are accepted even if it declines them, since
// dataElement needs their bytes for its own check.
bool MXFAcquisitionMetadataValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextEssence->acceptElement(key, length)) return true;
    return isDataItemKey(key);
}

void MXFAcquisitionMetadataValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data,
                                                     std::uint64_t length) {
    m_nextEssence->pictureElement(key, data, length);
}
void MXFAcquisitionMetadataValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data,
                                                   std::uint64_t length) {
    m_nextEssence->soundElement(key, data, length);
}
void MXFAcquisitionMetadataValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data,
                                                      std::uint64_t length) {
    m_nextEssence->compoundElement(key, data, length);
}
void MXFAcquisitionMetadataValidator::setLengthForm(std::uint8_t form) { m_nextEssence->setLengthForm(form); }

// The element is forwarded before it is decoded, so a decoding failure can't keep it from the next
// handler. The exception becomes an error message and reading goes on.
void MXFAcquisitionMetadataValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data,
                                                  std::uint64_t length) {
    m_nextEssence->dataElement(key, data, length);
    if (!isAncDataElementKey(key)) return;
    try {
        checkConsistency(decodeAncAcquisitionMetadata(data, length, m_parser));
    } catch (const std::exception& failure) {
        if (m_errorHandler)
            m_errorHandler->error(E_MXFVALIDATOR_INVALID_ACQUISITION_ANC,
                                  std::string("parsing ANC metadata failed - ") + failure.what());
    }
}

void MXFAcquisitionMetadataValidator::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    m_nextSystem->systemMetadataPack(pack);
}
void MXFAcquisitionMetadataValidator::packageMetadataSet(const truv::MetadataItems& items) {
    m_nextSystem->packageMetadataSet(items);
}
// Takes the second route into checkConsistency, with no ANC unpacking needed. The comparison comes
// before forwarding here.
void MXFAcquisitionMetadataValidator::pictureMetadataSet(const truv::MetadataItems& items) {
    checkConsistency(m_parser->parse(items));
    m_nextSystem->pictureMetadataSet(items);
}
void MXFAcquisitionMetadataValidator::soundMetadataSet(const truv::MetadataItems& items) {
    m_nextSystem->soundMetadataSet(items);
}
void MXFAcquisitionMetadataValidator::dataMetadataSet(const truv::MetadataItems& items) {
    m_nextSystem->dataMetadataSet(items);
}
void MXFAcquisitionMetadataValidator::controlDataSet(const truv::MetadataItems& items) {
    m_nextSystem->controlDataSet(items);
}

void MXFAcquisitionMetadataValidator::startHeaderMetadata() { m_nextMetadata->startHeaderMetadata(); }
void MXFAcquisitionMetadataValidator::endHeaderMetadata() { m_nextMetadata->endHeaderMetadata(); }
void MXFAcquisitionMetadataValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    m_nextMetadata->darkNRTMetadata(bytes, length);
}

// The root is passed on whatever its type. If building the master metadata throws,
// m_masterMetadata keeps its former value; when that is null, checkConsistency returns early for
// the frames that follow.
void MXFAcquisitionMetadataValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    m_nextMetadata->headerMetadata(root);
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface) return;
    try {
        m_masterMetadata = truv::createTRUVMasterMetadata(preface);
        m_separateFields = fieldHeights(root);
    } catch (const std::exception&) {
    }
}

void MXFAcquisitionMetadataValidator::checkConsistency(
    std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>> objects) {
    static const MaskedLabel identifier = makerSetIdentifier();
    const auto set = findFirstMatching(std::move(objects), identifier);
    // Each condition means there is nothing to compare: no maker set in this frame, no header read
    // yet, or a set without the user-defined item.
    if (!set || !m_masterMetadata || !set->hasUserDefinedMetadata(kUserDefinedMetadataTag)) return;
    std::uint8_t n = 0, d = 0;
    readPixelAspectItem(set->getDarkProperty(kPixelAspectItem), n, d);
    const truv::MXFRational aspect = m_masterMetadata->getAspectRatio();
    const auto size = m_masterMetadata->getDisplaySize();
    // The aspect ratio is that of the whole frame.
    const std::int64_t height = std::int64_t(size.second) * (m_separateFields ? 2 : 1);
    // Narrowed to 32 bits; the products are taken modulo 2^64 first, so header values that do
    // not fit give a wrong ratio (and a finding), never an overflow.
    const auto product = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::uint64_t(a) * std::uint64_t(b)));
    };
    // The expected pixel ratio is the display ratio times height over width. For 16:9 with 1440 by
    // 540 field lines, height is 1080, p is 16 * 1080 = 17280 and q is 9 * 1440 = 12960, which
    // reduces to 4:3.
    std::int32_t p = product(aspect.numerator, height);
    std::int32_t q = product(aspect.denominator, size.first);
    // Cross-multiplying avoids division and rounding: 4:3 gives 4 * 12960 = 3 * 17280. The zero
    // test is needed because 0:0 makes both products 0 and would otherwise match any ratio.
    if ((d == 0) == (q == 0) && std::int64_t(n) * q == std::int64_t(d) * p) return;
    if (!m_reportedProperties.insert("pixelAspect").second) return;
    // The reduction serves the message alone. Zeros are left out so that the divisor can't be 0,
    // and INT32_MIN because std::gcd is undefined when the absolute value doesn't fit the type.
    if (p != 0 && q != 0 && p != INT32_MIN && q != INT32_MIN) {
        const std::int32_t g = std::gcd(p, q);
        p /= g;
        q /= g;
    }
    if (m_errorHandler)
        m_errorHandler->error(E_MXFVALIDATOR_ACQUISITION_INCONSISTENT_WITH_METADATA,
                              "Pixel aspect ratio (" + std::to_string(n) + ":" + std::to_string(d) +
                                  ") inconsistent with display aspect ratio and display size (" + std::to_string(p) +
                                  ":" + std::to_string(q) + ")");
}

}  // namespace veridane
}  // namespace velk
