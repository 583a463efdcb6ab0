#pragma once
// Checks run before a caller's metadata text is committed: the new document must still belong
// to the content INDEX.XML describes (same material, same duration, same volume).

#include <cstdint>
#include <memory>
#include <string>

#include "writer/volume/vol_ops_docs.h"

namespace VolumeOps {

inline constexpr std::uint32_t kErrRefClipMissing = 0x88000004;
inline constexpr std::uint32_t kErrRefEditlistMissing = 0x88000005;
inline constexpr std::uint32_t kErrRefUmid = 0x88000006;
inline constexpr std::uint32_t kErrRefDuration = 0x88000007;
inline constexpr std::uint32_t kErrRefQarinId = 0x88000008;

class RefCheckerBase {
public:
    // The index data is read once, here; without a loaded index every check but the null one
    // reports the index unreadable.
    explicit RefCheckerBase(std::shared_ptr<NorlWriter::IndexStreamWriter> index);
    virtual ~RefCheckerBase() = default;
    virtual std::uint32_t check() = 0;

protected:
    std::shared_ptr<NorlWriter::IndexStreamWriter> m_index;
    IndexData m_data;
    bool m_hasData = false;
};

class NullRefChecker : public RefCheckerBase {
public:
    using RefCheckerBase::RefCheckerBase;
    std::uint32_t check() override { return 0; }
};

class NRTMetaRefCheckerBase : public RefCheckerBase {
public:
    using RefCheckerBase::RefCheckerBase;
    void setTargetId(const std::wstring& id) { m_targetId = id; }

protected:
    // The document's material and duration against the target's entry of the table.
    std::uint32_t checkEntry(NorlWriter::NRTMetaDocStreamWriter& doc, Table table, std::uint32_t missingCode) const;
    std::wstring m_targetId;
};

class ClipNRTMetaRefChecker : public NRTMetaRefCheckerBase {
public:
    ClipNRTMetaRefChecker(std::shared_ptr<NorlWriter::IndexStreamWriter> index,
                          std::shared_ptr<NorlWriter::ClipNRTMetaStreamWriter> clipMeta)
        : NRTMetaRefCheckerBase(std::move(index)), m_meta(std::move(clipMeta)) {}
    std::uint32_t check() override;

private:
    std::shared_ptr<NorlWriter::ClipNRTMetaStreamWriter> m_meta;
};

class EditlistNRTMetaRefChecker : public NRTMetaRefCheckerBase {
public:
    EditlistNRTMetaRefChecker(std::shared_ptr<NorlWriter::IndexStreamWriter> index,
                              std::shared_ptr<NorlWriter::EditlistNRTMetaStreamWriter> editlistMeta)
        : NRTMetaRefCheckerBase(std::move(index)), m_meta(std::move(editlistMeta)) {}
    std::uint32_t check() override;

private:
    std::shared_ptr<NorlWriter::EditlistNRTMetaStreamWriter> m_meta;
};

class DiscMetaRefChecker : public RefCheckerBase {
public:
    DiscMetaRefChecker(std::shared_ptr<NorlWriter::IndexStreamWriter> index, std::shared_ptr<NorlWriter::DiscMetaStreamWriter> discMeta)
        : RefCheckerBase(std::move(index)), m_discMeta(std::move(discMeta)) {}
    std::uint32_t check() override;

private:
    std::shared_ptr<NorlWriter::DiscMetaStreamWriter> m_discMeta;
};

}  // namespace VolumeOps
