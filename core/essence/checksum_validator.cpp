/*
 * Sums essence element values while an MXF file is parsed and judges them against a side file when
 * the stream ends. startStream reads the side file and clears the totals; each content package
 * then gathers its own sum per kind, which endContentPackage rotates and adds to the totals, and
 * endStream compares them. Every callback turns to the next handler of its chain first, if there
 * is one. m_sideFileRead ties the phases together: while it is false, no element is summed and
 * nothing is compared.
 */
#include "core/essence/checksum_validator.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <utility>
#include "core/api/message_ids.h"
#include "core/sidecar/path.h"

namespace velk {
namespace veridane {

namespace {

const truv::KLVKey kRawPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00}};
const truv::KLVKey kVRALPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0e, 0x06, 0x0d, 0x03, 0x19, 0x01, 0x45, 0x00}};

// 06.0e.2b.34.01.02.01.vv.0d.01.03.01.tt.xx.xx.xx with a picture, sound or data item type.
bool isSummedGCElementKey(const truv::KLVKey& key) {
    static const std::uint8_t prefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01};
    // Byte 7 is the version byte and is left out, so elements under another version still count.
    // Bytes 13 to 15 are not looked at either.
    for (std::size_t i = 0; i < sizeof prefix; ++i)
        if (i != 7 && key[i] != prefix[i]) return false;
    switch (key[12]) {
    case 0x05: case 0x15: case 0x06: case 0x16: case 0x07: case 0x17: return true;
    default: return false;
    }
}

std::uint64_t loadLittleEndian64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    // Starting at p[7] puts the last byte in the most significant place, whatever the host's byte
    // order: 01 00 00 00 00 00 00 02 gives 0x0200000000000001.
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Fills the array from its end, so index 0 holds the top byte. parseLine stores the digit pairs in
// the same order, which lets endStream compare plain arrays.
std::array<std::uint8_t, 16> mostSignificantFirst(Checksum128 value) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 15; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The cast is needed because std::isspace is undefined for negative char values. A carriage return
// counts as white space.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool equalsNoCase(const std::string& word, const char* kind) {
    if (word.size() != std::strlen(kind)) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != kind[i]) return false;
    return true;
}

}  // namespace

// Each call starts a fresh 16-byte word, so a value split over two calls generally gives another
// sum unless the first part is a multiple of 16 bytes. A carry out of the high half is dropped, so
// the sum is modulo 2^128. A length of zero leaves it unchanged.
void addToChecksum128(const std::uint8_t* bytes, std::uint64_t length, Checksum128& sum) {
    std::uint64_t low = static_cast<std::uint64_t>(sum);
    std::uint64_t high = static_cast<std::uint64_t>(sum >> 64);
    std::uint64_t offset = 0;
    for (; offset + 16 <= length; offset += 16) {
        const std::uint64_t add = loadLittleEndian64(bytes + offset);
        // An unsigned sum that wrapped is smaller than either addend, so low < add detects the
        // carry: 0xffffffffffffffff plus 1 leaves low at 0, and 0 < 1 adds one to high.
        low += add;
        high += loadLittleEndian64(bytes + offset + 8) + (low < add ? 1 : 0);
    }
    if (offset < length) {
        // Copying the tail into a zeroed buffer avoids reading past the end of the data.
        std::uint8_t last[16] = {};
        std::memcpy(last, bytes + offset, static_cast<std::size_t>(length - offset));
        const std::uint64_t add = loadLittleEndian64(last);
        low += add;
        high += loadLittleEndian64(last + 8) + (low < add ? 1 : 0);
    }
    sum = static_cast<Checksum128>(high) << 64 | low;
}

Checksum128 rotateLeft128(Checksum128 value, unsigned bits) {
    bits %= 128;
    // Without this return the right shift below would be by 128 bits, which is undefined for a
    // 128-bit type.
    if (bits == 0) return value;
    return value << bits | value >> (128 - bits);
}

ChecksumValidator::ChecksumValidator(std::string checksumPath, truv::MXFStructureHandler* nextStructure,
                                     truv::MXFGCStructureHandler* nextGCStructure, truv::MXFGCEssenceHandler* nextEssence)
    : m_path(std::move(checksumPath)),
      m_nextStructure(nextStructure),
      m_nextGCStructure(nextGCStructure),
      m_nextEssence(nextEssence) {}

void ChecksumValidator::runIn(std::int64_t headerPosition) {
    if (m_nextStructure) m_nextStructure->runIn(headerPosition);
}

void ChecksumValidator::startStream() {
    if (m_nextStructure) m_nextStructure->startStream();
    readChecksumFile();
    m_totals = {};
}

void ChecksumValidator::endStream() {
    if (m_nextStructure) m_nextStructure->endStream();
    if (!m_sideFileRead) return;
    static const char* const kIncorrect[KindCount] = {"video checksum is incorrect", "audio checksum is incorrect",
                                                      "data checksum is incorrect"};
    bool allAgree = true;
    for (int kind = 0; kind < KindCount; ++kind) {
        // A kind without a line in the side file is expected to be zero, so a non-zero sum for it
        // is an error.
        if (mostSignificantFirst(m_totals[kind]) == m_expected[kind]) continue;
        allAgree = false;
        if (m_errorHandler) m_errorHandler->error(E_MXFVALIDATOR_CHECKSUM_INCORRECT, kIncorrect[kind]);
    }
    if (allAgree && m_errorHandler) m_errorHandler->info("Checksum OK");
}

void ChecksumValidator::readChecksumFile() {
    m_sideFileRead = false;
    m_expected = {};
    if (m_path.empty() || !util::path::exists(m_path)) return;

    // A side file that is there but cannot be read is a fault of the file, not a pass.
    std::ifstream in(m_path);
    bool parsed = in.is_open();
    std::string line;
    while (parsed && std::getline(in, line))
        if (!line.empty()) parsed = parseLine(line);
    // getline stops at a read error just as it does at the end of the file, so bad() tells a file
    // that could not be read from one that ended.
    if (parsed && in.bad()) parsed = false;
    if (!parsed) {
        // Lines before the faulty one may already have stored their values.
        m_expected = {};
        if (m_errorHandler) m_errorHandler->error(E_MXFVALIDATOR_CHECKSUM_INVALID, "error parsing checksum file");
        return;
    }
    m_sideFileRead = true;
}

bool ChecksumValidator::parseLine(const std::string& line) {
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < line.size() && isSpace(line[at])) ++at;
    };
    skipSpace();
    const std::size_t wordStart = at;
    while (at < line.size() && !isSpace(line[at])) ++at;
    // The word runs to the next white space, so video:x is no kind word and its line is skipped.
    const std::string word = line.substr(wordStart, at - wordStart);
    int kind = -1;
    if (equalsNoCase(word, "video")) kind = Video;
    else if (equalsNoCase(word, "audio")) kind = Audio;
    else if (equalsNoCase(word, "data")) kind = Data;
    if (kind < 0) return true;  // not a kind line

    skipSpace();
    if (at >= line.size()) return false;
    ++at;  // the separator, whatever it is
    std::array<std::uint8_t, 16> value{};
    // Each digit is the next character that is not white space, so a pair may be split too.
    const auto digit = [&] {
        skipSpace();
        return at < line.size() ? hexValue(line[at++]) : -1;
    };
    for (auto& byte : value) {
        const int high = digit();
        const int low = digit();
        if (high < 0 || low < 0) return false;
        byte = static_cast<std::uint8_t>(high << 4 | low);
    }
    // Stored only once all 16 bytes have parsed; a later line of the same kind replaces the value.
    m_expected[static_cast<std::size_t>(kind)] = value;
    return true;
}

void ChecksumValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) {
    if (m_nextStructure) m_nextStructure->partition(key, pack, packSize);
}

void ChecksumValidator::endPartition() {
    if (m_nextStructure) m_nextStructure->endPartition();
}

void ChecksumValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    if (m_nextStructure) m_nextStructure->randomIndexPack(entries);
}

void ChecksumValidator::startGenericContainer(std::uint32_t bodySID) {
    if (m_nextGCStructure) m_nextGCStructure->startGenericContainer(bodySID);
}

void ChecksumValidator::endGenericContainer() {
    if (m_nextGCStructure) m_nextGCStructure->endGenericContainer();
}

void ChecksumValidator::startContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->startContentPackage();
    ++m_contentPackages;
    m_package = {};
}

void ChecksumValidator::endContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->endContentPackage();
    // The first package is not rotated, the second by 8 bits, the sixteenth by 120, and the
    // seventeenth is back at 0. The total therefore depends on the place of a package as well as
    // on its bytes. startContentPackage does the counting.
    const unsigned rotation = 8u * ((m_contentPackages - 1u) % 16u);
    for (int kind = 0; kind < KindCount; ++kind) m_totals[kind] += rotateLeft128(m_package[kind], rotation);
}

void ChecksumValidator::startSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->startSystemItem();
}

void ChecksumValidator::endSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->endSystemItem();
}

void ChecksumValidator::startEssenceItem(std::uint8_t itemType) {
    if (m_nextGCStructure) m_nextGCStructure->startEssenceItem(itemType);
}

void ChecksumValidator::endEssenceItem() {
    if (m_nextGCStructure) m_nextGCStructure->endEssenceItem();
}

void ChecksumValidator::fillItem(std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->fillItem(length);
}

void ChecksumValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->unknownItem(key, length);
}

bool ChecksumValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // An element the next handler declines is still accepted when its key is one of those summed
    // here, and its value is then handed to that handler as well.
    const bool wanted = m_nextEssence && m_nextEssence->acceptElement(key, length);
    // Every essence element is read, side file or not: the links inside look at element values too.
    if (wanted) return wanted;
    return key.equalsIgnoringVersion(kRawPictureKey) || key.equalsIgnoringVersion(kVRALPictureKey) ||
           isSummedGCElementKey(key);
}

void ChecksumValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
    if (m_sideFileRead) addToChecksum128(data, length, m_package[Video]);
}

void ChecksumValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
    if (m_sideFileRead) addToChecksum128(data, length, m_package[Audio]);
}

void ChecksumValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
    if (m_sideFileRead) addToChecksum128(data, length, m_package[Data]);
}

// Compound elements belong to none of the three kinds, so they are passed on without being summed.
void ChecksumValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
}

void ChecksumValidator::setLengthForm(std::uint8_t form) {
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}

}  // namespace veridane
}  // namespace velk
