/*
 * Compares a caller's metadata document with the index data that was read when the checker was
 * made. The document's values are read first, so an error from it comes back ahead of an
 * unreadable index. A check returns 0 on a match and otherwise the code of the first test that
 * fails.
 */
#include "writer/volume/vol_refcheck.h"

#include <cstring>

namespace VolumeOps {

RefCheckerBase::RefCheckerBase(std::shared_ptr<NorlWriter::IndexStreamWriter> index) : m_index(std::move(index)) {
    // Tests the member, as the parameter has been moved from. A null index leaves m_hasData false.
    m_hasData = m_index && m_index->getIndexData(m_data);
}

std::uint32_t NRTMetaRefCheckerBase::checkEntry(NorlWriter::NRTMetaDocStreamWriter& doc, Table table,
                                                std::uint32_t missingCode) const {
    std::uint8_t material[32];
    std::uint32_t rc = doc.getTargetMaterial(material);
    if (rc != 0) return rc;
    std::int64_t duration = 0;
    rc = doc.getDuration(duration);
    if (rc != 0) return rc;
    if (!m_hasData) return kErrTableUnreadable;
    const IndexEntry* entry = m_data.find(table, m_targetId);
    if (!entry) return missingCode;
    // The index keeps the tail only: the first 10 bytes are not compared.
    if (std::memcmp(entry->umid + 10, material + 10, 22) != 0) return kErrRefUmid;
    // Compared in all 64 bits. An entry without a valid duration fails too, whatever the document
    // says.
    if (!entry->durValid || entry->dur != static_cast<std::uint64_t>(duration)) return kErrRefDuration;
    return 0;
}

std::uint32_t ClipNRTMetaRefChecker::check() {
    return m_meta ? checkEntry(*m_meta, Table::Clips, kErrRefClipMissing) : NorlWriter::kErrNoDocument;
}

std::uint32_t EditlistNRTMetaRefChecker::check() {
    return m_meta ? checkEntry(*m_meta, Table::Editlists, kErrRefEditlistMissing) : NorlWriter::kErrNoDocument;
}

std::uint32_t DiscMetaRefChecker::check() {
    if (!m_discMeta) return NorlWriter::kErrNoDocument;
    std::uint8_t ref[16];
    const std::uint32_t rc = m_discMeta->getQarinIdRef(ref);
    if (rc != 0) return rc;
    if (!m_hasData || !m_data.qarinIdValid) return kErrTableUnreadable;
    return std::memcmp(ref, m_data.qarinId, 16) == 0 ? 0 : kErrRefQarinId;
}

}  // namespace VolumeOps
