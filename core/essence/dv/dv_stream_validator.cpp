/*
 * Checks the block structure of DV frames carried as compound elements in an MXF file.
 * readHeaderMetadata decides whether the file is of the wanted kind and keeps its edit rate and
 * aspect ratio. compoundElement then gives each DV element to checkElement, which walks it block
 * by block and compares type and number with what the blocks before it lead to expect. The header
 * metadata has to arrive before the elements, because nothing is checked until it enables the
 * checks, and the edit rate selects the rules of the 625/50 or the 525/60 system.
 */
#include "core/essence/dv/dv_stream_validator.h"

#include <boost/format.hpp>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "core/essence/gop_statistics.h"
#include "core/mxf/mxf_helpers.h"

namespace velk {
namespace veridane {

namespace {
const truv::KLVKey kDVElementKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x18, 0x01, 0x01, 0x00}};
constexpr std::uint64_t kBlock = 80;
}  // namespace

DVStreamValidator::DVStreamValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                                     truv::MXFGCStructureHandler* nextGCStructure, truv::MXFStructureHandler* nextStructure)
    : FrameHeaderValidator(nextMetadata, nextEssence, nextGCStructure), m_nextStructure(nextStructure) {}

void DVStreamValidator::readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    m_enabled = essenceContainerKind(root) == 0x0202;
    if (!m_enabled) return;
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (const auto picture = sourcePictureDescriptor(root))
        if (picture->hasAspectRatio()) m_aspectRatio = picture->getAspectRatio();
    const auto material = findFirstOfType<truv::MaterialPackage>(preface->getContentStorage(), &truv::ContentStorage::getPackage,
                                                                 &truv::ContentStorage::getPackagesCount);
    // Each timeline track with an edit rate overwrites the one before, so the last of them sets
    // the rate used by the checks.
    if (material)
        for (std::size_t i = 0; i < material->getTracksCount(); ++i)
            if (const auto track = std::dynamic_pointer_cast<truv::TimelineTrack>(material->getTrack(i)))
                if (track->hasEditRate()) m_editRate = track->getEditRate();
}

bool DVStreamValidator::isOtherWantedKey(const truv::KLVKey& key) const { return key.equalsIgnoringVersion(kDVElementKey); }
const util::uuid& DVStreamValidator::inconsistencyId() const { return E_MXFVALIDATOR_DV_STREAM_ERROR; }

void DVStreamValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    FrameHeaderValidator::compoundElement(key, data, length);
    if (m_enabled && key.equalsIgnoringVersion(kDVElementKey)) checkElement(data, length);
}

// The text itself is the key, so a text that named a block or frame would be reported again for
// each one. Without an error handler nothing is remembered.
void DVStreamValidator::report(const std::string& text) {
    // Every text once per file.
    if (!m_errorHandler || !m_texts.insert(text).second) return;
    m_errorHandler->error(E_MXFVALIDATOR_DV_STREAM_ERROR, text);
}

// False for any rate but 25/1, in which case the flag checks expect the 525/60 values.
bool DVStreamValidator::is50() const { return editRateEquals(truv::MXFRational{25, 1}, m_editRate); }

void DVStreamValidator::checkElement(const std::uint8_t* data, std::uint64_t length) {
    if (length % kBlock != 0) {
        report("DV Element is not a multiple of 80 bytes");
        return;
    }
    const std::uint64_t blocks = length / kBlock;
    if (!m_editRate) return;
    // 1800 is 12 sequences of 150 blocks and 1500 is 10. A wrong count is reported but the walk
    // still goes on, and at other rates the count is not judged.
    if (is50() && blocks != 1800) report("625/50 should have 1800 DV-DIF blocks per frame");
    else if (editRateEquals(truv::MXFRational{30000, 1001}, m_editRate) && blocks != 1500)
        report("525/60 should have 1500 DV-DIF blocks per frame");

    const std::uint64_t sequences = blocks / 150;
    // What the next block should be. A sequence of 150 is one header block (type 0), 2 subcode
    // (1), 3 VAUX (2), and 9 audio blocks (3), each followed by 15 video blocks (4).
    unsigned expectedType = 0, expectedBlock = 0, sequence = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::uint8_t* block = data + b * kBlock;
        const unsigned type = block[0] >> 5;
        const unsigned seq = block[1] >> 4;
        const unsigned number = block[2];
        if (type != expectedType) report("unexpected DV-DIF section type");
        if (seq != sequence) report("unexpected DV-DIF sequence number");
        if (block[1] & 0x08) report("unexpected DV-DIF FSC");
        if (number != expectedBlock) report("unexpected DV-DIF block number");
        switch (type) {
        case 0:
            expectedType = 1;
            expectedBlock = 0;
            if (bool(block[3] & 0x80) != is50()) report("unexpected DV-DIF header DSF flag");
            break;
        case 1: {
            if (number == 1) expectedType = 2;
            expectedBlock = number == 1 ? 0 : 1;
            // The first half of the sequences must have FR set: with 12 of them, it is set in 0 to
            // 5 and clear in 6 to 11.
            const bool fr = seq < sequences / 2;
            for (unsigned k = 0; k < 6; ++k) {
                const std::uint8_t* sync = block + 3 + 8 * k;
                if (bool(sync[0] & 0x80) != fr) report("unexpected DV-DIF SSYB FR ID");
                // The numbers run on over both subcode blocks: 0 to 5 in the first, 6 to 11 in the
                // second.
                if ((sync[1] & 0x0F) != ((number * 6 + k) & 0xFF)) report("unexpected DV-DIF SSYB number");
                if (sync[2] != 0xFF) report("DV-DIF SSYB header doesn't end with 0xFF");
            }
            break;
        }
        case 2: {
            if (number == 2) {
                expectedType = 3;
                expectedBlock = 0;
            } else {
                ++expectedBlock;
            }
            // Even sequences hold the two packs at 39 and 40, odd ones at 0 and 1. With 15 packs
            // of 5 bytes to a block, pack 39 lies in VAUX block 39 / 15 = 2, at byte 3 + 5 * 9 =
            // 48.
            const unsigned sourcePack = seq % 2 == 0 ? 39 : 0;
            for (unsigned pack : {sourcePack, sourcePack + 1}) {
                if (pack / 15 != number) continue;
                const std::uint8_t* p = block + 3 + 5 * (pack - 15 * number);
                if (pack == sourcePack) checkSourcePack(p);
                else checkSourceControlPack(p);
            }
            break;
        }
        case 3:
            expectedType = 4;
            expectedBlock = number * 15;
            break;
        case 4:
            if (number == 134) {
                expectedType = 0;
                expectedBlock = 0;
                ++sequence;
            } else if (number % 15 == 14) {
                // Video block 29 ends a group, and (29 + 1) / 15 makes audio block 2 the next;
                // after that one, video goes on at 2 * 15 = 30.
                expectedType = 3;
                expectedBlock = (number + 1) / 15;
            } else {
                // Counts on from the expectation and not from the number read, so a 12 found where
                // 13 was due still leaves 14 expected.
                ++expectedBlock;
            }
            break;
        default:
            break;
        }
    }
}

void DVStreamValidator::checkSourcePack(const std::uint8_t* pack) {
    if (pack[0] != 0x60) report("unexpected VAUX source pack header byte");
    if (bool(pack[3] & 0x20) != is50()) report("unexpected VAUX source pack 50/60 flag");
    if ((pack[3] & 0x1F) != 0) report("unexpected VAUX source pack STYPE");
}

void DVStreamValidator::checkSourceControlPack(const std::uint8_t* pack) {
    if (pack[0] != 0x61) report("unexpected VAUX source control pack header byte");
    const unsigned disp = pack[2] & 7;
    // Stays empty for an unexpected DISP, so such a pack is not also reported as a mismatch with
    // the descriptor.
    std::optional<truv::MXFRational> aspect;
    if (disp == 0) aspect = truv::MXFRational{4, 3};
    else if (disp == 2) aspect = truv::MXFRational{16, 9};
    else report("unexpected VAUX source control pack DISP value");
    if (m_aspectRatio && aspect && !rationalsEqual(*m_aspectRatio, *aspect))
        report("VAUX source control pack DISP value doesn't match PictureDescriptor.AspectRatio");
    if ((pack[2] >> 4) & 3) report("VAUX source control pack REC MODE should be 0");
    const unsigned bcsys = is50() ? 1 : 0;
    if ((pack[3] & 3) != bcsys) report((boost::format("VAUX source control pack BCSYS should be %1%") % bcsys).str());
    // Named from bit 7 down to bit 2; bits 1 and 0 are BCSYS. A byte of 0xFD therefore passes in
    // 625/50 and 0xFC in 525/60.
    const char* names[] = {"FF", "FS", "FC", "IL", "ST", "SC"};
    for (unsigned i = 0; i < 6; ++i)
        if (!((pack[3] >> (7 - i)) & 1)) report(std::string("VAUX source control pack ") + names[i] + " should be 1");
}

// The base class is given no structure handler, so the structure calls are passed on here.
void DVStreamValidator::runIn(std::int64_t headerPosition) {
    if (m_nextStructure) m_nextStructure->runIn(headerPosition);
}
void DVStreamValidator::startStream() {
    if (m_nextStructure) m_nextStructure->startStream();
}
void DVStreamValidator::endStream() {
    if (m_nextStructure) m_nextStructure->endStream();
}
void DVStreamValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) {
    if (m_nextStructure) m_nextStructure->partition(key, pack, packSize);
}
void DVStreamValidator::endPartition() {
    if (m_nextStructure) m_nextStructure->endPartition();
}
void DVStreamValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    if (m_nextStructure) m_nextStructure->randomIndexPack(entries);
}

}  // namespace veridane
}  // namespace velk
