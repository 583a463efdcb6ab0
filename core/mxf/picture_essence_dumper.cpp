/*
 * Sits in front of another essence handler and tees the picture data. acceptElement claims an
 * element by its key or because the next handler wants it, pictureElement writes the value to the
 * dump and then hands it on, and the remaining callbacks only forward. Each forward is guarded by
 * a null test, so the dumper can also stand at the end of a chain.
 */
#include "core/mxf/picture_essence_dumper.h"

#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

using truv::KLVKey;

// Private picture elements, compared with byte 7 ignored.
const KLVKey kPrivatePictureElements[] = {
    {{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x00, 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x00, 0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00}},
};

// Generic-container element keys: bytes 0-6 and 8-11; byte 12 is the item type.
const std::uint8_t kGenericContainerElement[] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0xff,
                                                 0x0d, 0x01, 0x03, 0x01};
constexpr std::uint8_t kContentPackagePicture = 0x05;
constexpr std::uint8_t kGenericContainerPicture = 0x15;

// Byte 7 is skipped, so the 0xff in the table is never compared. The table has 12 bytes, so the
// loop stops before byte 12, the item type, which the caller tests.
bool isGenericContainerElement(const KLVKey& key) {
    for (std::size_t i = 0; i < sizeof kGenericContainerElement; ++i)
        if (i != 7 && key[i] != kGenericContainerElement[i]) return false;
    return true;
}

}  // namespace

// An existing file of that name is emptied here, even if no picture element follows.
PictureEssenceDumper::PictureEssenceDumper(truv::MXFGCEssenceHandler* next, const std::string& fileName)
    : m_next(next), m_out(fileName, std::ios::binary | std::ios::out | std::ios::trunc) {
    util::assert_true(m_out.good(), "dump stream opened");
}

bool PictureEssenceDumper::isPictureElementKey(const KLVKey& key) {
    for (const auto& element : kPrivatePictureElements)
        if (key.equalsIgnoringVersion(element)) return true;
    return isGenericContainerElement(key) && (key[12] == kContentPackagePicture || key[12] == kGenericContainerPicture);
}

bool PictureEssenceDumper::acceptElement(const KLVKey& key, std::uint64_t length) {
    // The next handler is asked before the key test, so it hears of each element's key and length
    // even when the dumper would accept the element anyway.
    const bool nextWants = m_next && m_next->acceptElement(key, length);
    return nextWants || isPictureElementKey(key);
}

void PictureEssenceDumper::pictureElement(const KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    // Neither key nor length is written, so the dump does not show where one element ends.
    m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    util::assert_true(m_out.good(), "wrote essence to dump");
    if (m_next) m_next->pictureElement(key, data, length);
}

void PictureEssenceDumper::soundElement(const KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_next) m_next->soundElement(key, data, length);
}
void PictureEssenceDumper::dataElement(const KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_next) m_next->dataElement(key, data, length);
}
void PictureEssenceDumper::compoundElement(const KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_next) m_next->compoundElement(key, data, length);
}
void PictureEssenceDumper::setLengthForm(std::uint8_t form) {
    if (m_next) m_next->setLengthForm(form);
}

}  // namespace veridane
}  // namespace velk
