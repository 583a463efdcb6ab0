#pragma once
// The component's metadata files: its information document (C01.SMI) and its entry in the
// volume's INDEX.XML.

#include <cstdint>
#include <memory>
#include <string>

#include "writer/component/comp_master_meta.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

struct SmpteTime {
    std::int32_t rate = 1;
    std::int32_t frames = 0;
};

// The information view of a component.
struct StructComponentMasterMetadataExComponentInfo {
    std::uint8_t umid[32] = {};
    std::uint8_t audioUmid[32] = {};
    std::int32_t audioType = 0;
    SmpteTime clipBegin, clipEnd;
};
// kErrConvert for a duration no frame count can carry.
std::uint32_t fillSmilClipInfoRecord(const ComponentWriteInfo& info, StructComponentMasterMetadataExComponentInfo& out);
// The index view of a component.
IndexComponentEntry fillComponentInfoRecord(const ComponentWriteInfo& info);

class ComponentInfoStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    std::uint32_t init(const ComponentWriteInfo& info);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;
};

class ComponentInfoStreamWriter : public NRTMetaStreamWriter {
public:
    ComponentInfoStreamWriter()
        : NRTMetaStreamWriter(kComponentInfoWriter, std::make_unique<ComponentInfoStreamWriterImpl>()) {}
    std::uint32_t init(const ComponentWriteInfo& info) { return recordResult(impl().init(info)); }
    ComponentInfoStreamWriterImpl& impl() const { return *static_cast<ComponentInfoStreamWriterImpl*>(getImpl()); }
};

// The volume's index with the component's entry added, as the provider writes it.
class ComponentIndexStreamWriterImpl : public NRTMetaStreamWriterImpl {
public:
    // 0, or 0x83000001 when the volume has no index file.
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& qarinLayoutPath);
    std::uint32_t addComponent(const ComponentWriteInfo& info);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override { code = 0; }
    const Index::IndexData* indexData(std::uint32_t& code) { return m_index.getIndexData(code); }

private:
    IndexStreamWriterImpl m_index;
};

// The volume's alias list with the component's alias added, as the provider writes it.
class ComponentAliasStreamWriterImpl : public NRTMetaStreamWriterImpl {
public:
    // The volume's ALIAS.XML, or a new list for the disc when the volume has none.
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& qarinLayoutPath, const std::uint8_t discId[16]);
    std::uint32_t addComponentAliasName(const std::wstring& componentId, const std::uint8_t umid[32],
                                        const std::wstring& alias);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override { code = 0; }

private:
    AliasStreamWriterImpl m_alias;
};

class ComponentAliasStreamWriter : public NRTMetaStreamWriter {
public:
    ComponentAliasStreamWriter() : NRTMetaStreamWriter(kAliasWriter, std::make_unique<ComponentAliasStreamWriterImpl>()) {}
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& qarin, const std::uint8_t discId[16]) {
        return recordResult(impl().load(volume, qarin, discId));
    }
    std::uint32_t addComponentAliasName(const std::wstring& id, const std::uint8_t umid[32], const std::wstring& alias) {
        return recordResult(impl().addComponentAliasName(id, umid, alias));
    }
    // As the index entry: the provider's flush writes it.
    std::uint32_t store() override { return recordResult(impl().store()); }
    ComponentAliasStreamWriterImpl& impl() const { return *static_cast<ComponentAliasStreamWriterImpl*>(getImpl()); }
};

class ComponentIndexStreamWriter : public NRTMetaStreamWriter {
public:
    ComponentIndexStreamWriter() : NRTMetaStreamWriter(kIndexWriter, std::make_unique<ComponentIndexStreamWriterImpl>()) {}
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& qarin) { return recordResult(impl().load(volume, qarin)); }
    std::uint32_t addComponent(const ComponentWriteInfo& info) { return recordResult(impl().addComponent(info)); }
    // No volume manager commits a component's index entry: the provider's flush writes it.
    std::uint32_t store() override { return recordResult(impl().store()); }
    ComponentIndexStreamWriterImpl& impl() const { return *static_cast<ComponentIndexStreamWriterImpl*>(getImpl()); }
};

// Writes both files of the component in the working folder ~id of the CMPTR folder of the
// volume at root (native path), and its ALIAS.XML entry when an alias is given; the step's text
// and code on failure.
ComponentStepResult writeComponentMetadataFiles(const std::wstring& root, const ComponentWriteInfo& info,
                                                const std::wstring& alias = std::wstring());

}  // namespace NorlWriter
