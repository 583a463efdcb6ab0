/*
 * Checks that the colour labels of the MXF header, the capture labels of the camera metadata and
 * the colour codes of the AVC sequence parameter set form an accepted combination, and warns when
 * they do not. The three inputs come through separate callbacks and may arrive in different
 * orders; each is kept, and the one that completes the set starts the check. The check looks the
 * labels up in a fixed table and concludes once per instance. For the rest the class is a
 * pass-through link for metadata, structure, essence and system callbacks.
 */
#include "core/essence/avc/avc_hdr_validator.h"

#include <vector>
#include "core/api/message_ids.h"
#include "core/essence/anc_acquisition.h"
#include "core/essence/essence_header.h"

namespace velk {
namespace veridane {

namespace {

truv::KLVKey L(const char* text) { return truv::keyFromString(text); }

const truv::KLVKey kNone{};
const truv::KLVKey P709 = L("06.0e.2b.34.04.01.01.06.04.01.01.01.03.03.00.00");
const truv::KLVKey P2020 = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.03.04.00.00");
const truv::KLVKey PX3 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.03.01.03");
const truv::KLVKey PX4 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.03.01.04");
const truv::KLVKey PX5 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.03.01.05");
const truv::KLVKey T709 = L("06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00");
const truv::KLVKey T2020 = L("06.0e.2b.34.04.01.01.0e.04.01.01.01.01.09.00.00");
const truv::KLVKey TPQ = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.01.0a.00.00");
const truv::KLVKey THLG = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.01.0b.00.00");
const truv::KLVKey GX58 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.05.08");
const truv::KLVKey GX64 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.06.04");
const truv::KLVKey GX65 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.06.05");
const truv::KLVKey GX49 = L("06.0e.2b.34.04.01.01.06.0e.06.04.01.01.01.04.09");
const truv::KLVKey C709 = L("06.0e.2b.34.04.01.01.01.04.01.01.01.02.02.00.00");
const truv::KLVKey C2020 = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.02.06.00.00");
// Stands for any standard-range capture gamma; no label has these bytes.
const truv::KLVKey SDR = L("ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff");

struct Triple {
    truv::KLVKey primaries, gamma, coding;
};

// vui holds primaries, transfer and matrix codes in that order. agrees is the result when all
// three match the stream, differs when at least one does not: 0 gives no finding, 1 an unexpected
// combination, 2 one that is not recommended.
struct Entry {
    Triple acquisition;
    std::uint8_t vui[3];
    int agrees;
    int differs;
};

// Entries are tried in order and the first whose acquisition labels fit decides, so a new entry
// must not be shadowed by an earlier one.
struct Row {
    Triple mxf;
    std::vector<Entry> entries;
};

// An entry that repeats the row's own labels, and the one for no acquisition metadata.
Row keyed(Triple mxf, std::uint8_t p, std::uint8_t t, std::uint8_t m, int agrees, int differs) {
    return {mxf, {{mxf, {p, t, m}, agrees, differs}, {{kNone, kNone, kNone}, {p, t, m}, agrees, differs}}};
}

const std::vector<Row>& combinations() {
    static const std::vector<Row> rows = [] {
        const Triple none{kNone, kNone, kNone};
        std::vector<Row> r;
        // The four GX gammas have entries of their own because isStandardRangeGamma turns them
        // down, so the SDR entry does not cover them.
        r.push_back({{kNone, T709, kNone},
                     {{{kNone, SDR, kNone}, {1, 1, 1}, 0, 1},
                      {none, {1, 1, 1}, 0, 1},
                      {{kNone, GX58, kNone}, {1, 1, 1}, 0, 1},
                      {{kNone, GX64, kNone}, {1, 1, 1}, 0, 1},
                      {{kNone, GX65, kNone}, {1, 1, 1}, 0, 1},
                      {{kNone, GX49, kNone}, {1, 1, 1}, 0, 1}}});
        r.push_back({{P2020, T2020, kNone}, {{{P2020, SDR, kNone}, {9, 14, 9}, 0, 1}, {none, {9, 14, 9}, 0, 1}}});
        // The capture gamma can change the codes expected: with no camera metadata they are 1, 1,
        // 1, but with GX49 as the only capture label they are 2, 2, 2.
        r.push_back({{P709, T709, C709},
                     {{{P709, SDR, C709}, {1, 1, 1}, 0, 1},
                      {none, {1, 1, 1}, 0, 1},
                      {{kNone, GX49, kNone}, {2, 2, 2}, 0, 1}}});
        // Even the matching codes 1, 18, 1 give 2 here, and other codes give 1, whether the camera
        // metadata repeats the header labels or is absent.
        r.push_back(keyed({P709, THLG, C709}, 1, 18, 1, 2, 1));
        r.push_back({{P2020, T2020, C2020}, {{{P2020, SDR, C2020}, {9, 14, 9}, 0, 1}, {none, {9, 14, 9}, 0, 1}}});
        r.push_back(keyed({P2020, GX58, C2020}, 9, 2, 9, 2, 1));
        r.push_back(keyed({P2020, GX64, C2020}, 9, 2, 9, 0, 1));
        r.push_back(keyed({P2020, THLG, C2020}, 9, 18, 9, 0, 1));
        r.push_back(keyed({P2020, TPQ, C2020}, 9, 16, 9, 0, 1));
        r.push_back(keyed({PX3, GX58, C709}, 2, 2, 2, 0, 1));
        r.push_back(keyed({PX3, THLG, C709}, 2, 18, 2, 2, 1));
        r.push_back(keyed({PX3, TPQ, C709}, 2, 16, 2, 2, 1));
        r.push_back(keyed({PX4, GX64, C709}, 2, 2, 2, 0, 1));
        r.push_back(keyed({PX4, THLG, C709}, 2, 18, 2, 2, 1));
        r.push_back(keyed({PX4, TPQ, C709}, 2, 16, 2, 2, 1));
        r.push_back(keyed({PX5, GX65, C709}, 2, 2, 2, 0, 1));
        // Here 2 stands on the other side: codes 2, 18, 2 give no finding, and other codes are not
        // recommended instead of unexpected.
        r.push_back(keyed({PX5, THLG, C709}, 2, 18, 2, 0, 2));
        r.push_back(keyed({PX5, TPQ, C709}, 2, 16, 2, 0, 2));
        return r;
    }();
    return rows;
}

bool same(const truv::KLVKey& a, const truv::KLVKey& b) { return a.equalsIgnoringVersion(b); }

}  // namespace

bool isStandardRangeGamma(const truv::KLVKey& g) {
    static const truv::KLVKey t2100 = L("06.0e.2b.34.04.01.01.0d.04.01.01.01.01.08.00.00");
    static const truv::KLVKey privateGamma = L("06.0e.2b.34.04.01.01.00.0e.06.04.01.01.01.00.00");
    if (same(g, T709) || same(g, T2020) || same(g, t2100)) return true;
    // Byte 7 is the version, which same() ignores as well. The rest of the first 14 bytes must
    // match, and the last two then decide.
    for (std::size_t i = 0; i < 14; ++i)
        if (i != 7 && g[i] != privateGamma[i]) return false;
    // GX49 ends in 04.09 and so fails at yy == 4; GX58 ends in 05.08, which is in no pair, and
    // fails too. For yy from 1 to 3 zz is not looked at.
    const std::uint8_t yy = g[14], zz = g[15];
    if (yy >= 1 && yy <= 3) return true;
    if (yy == 4) return zz != 9;
    static const std::pair<std::uint8_t, std::uint8_t> kPairs[] = {{5, 3}, {5, 4}, {6, 1}, {6, 2},
                                                                   {6, 3}, {6, 6}, {7, 1}, {7, 2}};
    for (const auto& p : kPairs)
        if (p.first == yy && p.second == zz) return true;
    return false;
}

// Returns one of the results held in Entry. Example: header labels P2020, TPQ, C2020 with no
// camera metadata and codes 9, 16, 9 give 0, while codes 9, 18, 9 give 1.
int colourSignallingResult(const truv::KLVKey& primaries, const truv::KLVKey& transfer, const truv::KLVKey& coding,
                           const truv::KLVKey& capturePrimaries, const truv::KLVKey& captureGamma,
                           const truv::KLVKey& captureCoding, std::uint8_t vuiP, std::uint8_t vuiT, std::uint8_t vuiM) {
    for (const auto& row : combinations()) {
        if (!same(row.mxf.primaries, primaries) || !same(row.mxf.gamma, transfer) || !same(row.mxf.coding, coding))
            continue;
        for (const auto& e : row.entries) {
            const Triple& a = e.acquisition;
            bool gammaOk = a.gamma == SDR ? isStandardRangeGamma(captureGamma) : same(a.gamma, captureGamma);
            if (!gammaOk || !same(a.primaries, capturePrimaries) || !same(a.coding, captureCoding)) continue;
            bool agrees = e.vui[0] == vuiP && e.vui[1] == vuiT && e.vui[2] == vuiM;
            return agrees ? e.agrees : e.differs;
        }
        // Once the header labels match a row no other row is tried: capture labels that fit none
        // of its entries are unexpected.
        return 1;
    }
    return 1;
}

// The next handlers may be null, as each forward tests its pointer. One acquisition parser serves
// both the ANC elements and the system metadata sets.
AVCHDRValidator::AVCHDRValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFStructureHandler* nextStructure,
                                 truv::MXFGCEssenceHandler* nextEssence, truv::MXFSDTICPSystemHandler* nextSystem)
    : m_nextMetadata(nextMetadata), m_nextStructure(nextStructure), m_nextEssence(nextEssence),
      m_nextSystem(nextSystem), m_acquisitionParser(truv::createMXFAcquisitionMetadataModelParser()) {}

void AVCHDRValidator::checkColourSignalling() {
    // Returning for want of master metadata leaves m_done unset, so a later callback can start the
    // check again.
    if (!m_master || m_done) return;
    // The essence format also carries the audio kind in its second byte: only the video kind counts.
    if (isAvcKind(m_master->getEssenceFormat())) {
        // A label the camera unit lacks keeps its default key and is compared with kNone. A single
        // label present is enough to rule out the entry for no acquisition metadata.
        truv::KLVKey capP, capG, capC;
        if (m_cameraUnit) {
            if (m_cameraUnit->hasCaptureColourPrimaries()) capP = m_cameraUnit->getCaptureColourPrimaries();
            if (m_cameraUnit->hasCaptureGammaEquation()) capG = m_cameraUnit->getCaptureGammaEquation();
            if (m_cameraUnit->hasCodingEquations()) capC = m_cameraUnit->getCodingEquations();
        }
        // A stream without a colour description is judged as if it carried 1, 1, 1. With no camera
        // metadata that gives no finding under header labels P709, T709, C709, but a warning under
        // P2020, T2020, C2020.
        std::uint8_t p = 1, t = 1, m = 1;
        if (m_sps && m_sps->vui_parameters_present_flag && m_sps->vui.video_signal_type_present_flag &&
            m_sps->vui.colour_description_present_flag) {
            p = m_sps->vui.colour_primaries;
            t = m_sps->vui.transfer_characteristics;
            m = m_sps->vui.matrix_coefficients;
        }
        int result = colourSignallingResult(m_master->getColourPrimaries(), m_master->getTransferCharacteristic(),
                                            m_master->getCodingEquations(), capP, capG, capC, p, t, m);
        if (m_errorHandler && result == 1)
            m_errorHandler->warning(E_MXFVALIDATOR_UNEXPECTED_HDR_WCG_SIGNALLING,
                                    "unexpected combination of MXF header metadata, Acquisition metadata and AVC "
                                    "bitstream Colour Primaries, Transfer Characteristics and Coding Equations");
        if (m_errorHandler && result == 2)
            m_errorHandler->warning(E_MXFVALIDATOR_NOT_RECOMMENDED_HDR_WCG_SIGNALLING,
                                    "not a recommended combination of MXF header metadata, Acquisition metadata and "
                                    "AVC bitstream Colour Primaries, Transfer Characteristics and Coding Equations");
    }
    // Set for essence that is not AVC and for a result of 0 as well, so later metadata cannot
    // start a second check.
    m_done = true;
}

void AVCHDRValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    // The first usable header metadata wins; later ones are forwarded but not read.
    if (m_master) return;
    try {
        if (auto preface = std::dynamic_pointer_cast<const truv::Preface>(root))
            m_master = truv::createTRUVMasterMetadata(preface);
    } catch (const std::exception&) {
        // the next header metadata tries again
    }
    if (m_cameraUnit && m_hasSps) checkColourSignalling();
}

void AVCHDRValidator::accessUnit(const AVCAccessUnitInfo& first, const AVCAccessUnitInfo&, bool,
                                 std::vector<std::int32_t>, std::vector<std::int32_t>, std::uint64_t) {
    // Only the first sequence parameter set counts. It is copied because the parser that calls
    // this frees the original after the call.
    if (m_hasSps || !first.sps) return;
    m_sps = *first.sps;
    m_hasSps = true;
    if (m_cameraUnit && m_master) checkColourSignalling();
}

void AVCHDRValidator::cameraUnits(const std::vector<std::shared_ptr<truv::AcquisitionMetadataObject>>& objects) {
    // The first camera unit in the list is kept and the rest ignored. If there is none,
    // m_cameraUnit ends up null and the search goes on with later elements.
    m_cameraUnit.reset();
    for (const auto& object : objects) {
        m_cameraUnit = std::dynamic_pointer_cast<truv::CameraUnitMetadata>(object);
        if (!m_cameraUnit) continue;
        if (m_hasSps && m_master) checkColourSignalling();
        return;
    }
}

bool AVCHDRValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextEssence && m_nextEssence->acceptElement(key, length)) return true;
    if (m_cameraUnit) return false;
    static const truv::KLVKey item = L("06.0e.2b.34.01.02.01.00.0d.01.03.01.00.00.00.00");
    for (std::size_t i = 0; i < 12; ++i)
        if (i != 7 && key[i] != item[i]) return false;
    // Bytes 13 to 15 are not tested here; dataElement applies isAncDataElementKey before it
    // decodes anything.
    return key[12] == 0x07 || key[12] == 0x17;
}

void AVCHDRValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
    // Elements can still arrive after the camera unit is found, because the next handler may want
    // them; they are then only forwarded.
    if (m_cameraUnit || !isAncDataElementKey(key)) return;
    try {
        auto objects = decodeAncAcquisitionMetadata(data, length, m_acquisitionParser);
        if (!objects.empty()) cameraUnits(objects);
    } catch (const std::exception&) {
        // a damaged element simply gives no camera metadata
    }
}

void AVCHDRValidator::pictureMetadataSet(const truv::MetadataItems& items) {
    if (!m_cameraUnit) cameraUnits(m_acquisitionParser->parse(items));
    if (m_nextSystem) m_nextSystem->pictureMetadataSet(items);
}

// ---- pass-through callbacks

void AVCHDRValidator::startHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}
void AVCHDRValidator::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}
void AVCHDRValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}
void AVCHDRValidator::runIn(std::int64_t position) {
    if (m_nextStructure) m_nextStructure->runIn(position);
}
void AVCHDRValidator::startStream() {
    if (m_nextStructure) m_nextStructure->startStream();
}
void AVCHDRValidator::endStream() {
    if (m_nextStructure) m_nextStructure->endStream();
}
void AVCHDRValidator::partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t size) {
    if (m_nextStructure) m_nextStructure->partition(key, pack, size);
}
void AVCHDRValidator::endPartition() {
    if (m_nextStructure) m_nextStructure->endPartition();
}
void AVCHDRValidator::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    if (m_nextStructure) m_nextStructure->randomIndexPack(entries);
}
// The bitstream is not parsed here; its parameter set comes in through accessUnit.
void AVCHDRValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
}
void AVCHDRValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
}
void AVCHDRValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
}
void AVCHDRValidator::setLengthForm(std::uint8_t form) {
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}
void AVCHDRValidator::systemMetadataPack(const truv::SystemMetadataPack& pack) {
    if (m_nextSystem) m_nextSystem->systemMetadataPack(pack);
}
// Of the metadata sets only the picture one is searched for a camera unit; this one and those
// below are just forwarded.
void AVCHDRValidator::packageMetadataSet(const truv::MetadataItems& items) {
    if (m_nextSystem) m_nextSystem->packageMetadataSet(items);
}
void AVCHDRValidator::soundMetadataSet(const truv::MetadataItems& items) {
    if (m_nextSystem) m_nextSystem->soundMetadataSet(items);
}
void AVCHDRValidator::dataMetadataSet(const truv::MetadataItems& items) {
    if (m_nextSystem) m_nextSystem->dataMetadataSet(items);
}
void AVCHDRValidator::controlDataSet(const truv::MetadataItems& items) {
    if (m_nextSystem) m_nextSystem->controlDataSet(items);
}

}  // namespace veridane
}  // namespace velk
