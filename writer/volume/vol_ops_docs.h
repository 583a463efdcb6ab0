#pragma once
// The file set of the volume operations and the documents they edit: INDEX.XML, ALIAS.XML and
// DISCMETA.XML through the writers the clip end uses, the M01.XML documents their reference
// checks read through documents of their own; all stored, so that the provider's flush writes
// them to the disc by the one safe replacement.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_clip_info_writer.h"
#include "writer/metafiles/mf_discmeta_writer.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_editlist_writer.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_stream_writer.h"

class VolumeManagerImpl;
class ZymaCtrlVolume;

namespace VolumeOps {

inline constexpr std::uint32_t kErrTableUnreadable = 0x87000008;
inline constexpr std::uint32_t kErrNoProvider = 0x8700000F;

// One document of the volume behind a metadata stream writer.
class VolDocImpl : public NorlWriter::NRTMetaStreamWriterImpl, public NorlWriter::XMLImpl {
public:
    explicit VolDocImpl(std::int32_t documentKind) : m_documentKind(documentKind) {}
    // 0, NorlWriter::kErrNoIndexFile when the file is missing, or the parse's code.
    std::uint32_t load(NorlWriter::MetaVolumeFiles& volume, const std::wstring& layoutPath);
    std::uint32_t loadText(const std::uint8_t* bytes, std::size_t length);
    bool loaded() const { return document() != nullptr; }
    std::uint32_t store() override;
    void close(std::uint32_t& code) override { code = 0; }

private:
    std::int32_t m_documentKind;
};

class VolDoc : public NorlWriter::NRTMetaStreamWriter {
public:
    VolDoc(std::int32_t writerKind, std::int32_t documentKind)
        : NorlWriter::NRTMetaStreamWriter(writerKind, std::make_unique<VolDocImpl>(documentKind)) {}
    VolDocImpl& doc() const { return static_cast<VolDocImpl&>(*getImpl()); }
    std::uint32_t load(NorlWriter::MetaVolumeFiles& volume, const std::wstring& layoutPath) {
        return recordResult(doc().load(volume, layoutPath));
    }
    std::uint32_t loadText(const std::string& text) {
        return recordResult(doc().loadText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    bool loaded() const { return doc().loaded(); }
    // Real for every kind, the index and alias lists included: an edit that is never stored
    // would report success with the disc unchanged.
    std::uint32_t store() override { return recordResult(doc().store()); }
};

// INDEX.XML through the index writer the clip end uses as well.
using Table = NorlWriter::IndexTable;
using IndexEntry = NorlWriter::IndexListingEntry;
using IndexData = NorlWriter::IndexListing;
using NorlWriter::decimalToU64;
using NorlWriter::hexToBytes;

// ALIAS.XML through the alias writer the clip end uses, with the lookups the operations need.
class VolAliasDoc : public NorlWriter::AliasStreamWriter {
public:
    // 0, NorlWriter::kErrNoIndexFile when the file is missing, or the parse's code.
    std::uint32_t loadFile(NorlWriter::MetaVolumeFiles& volume, const std::wstring& layoutPath);
    // A caller's text, re-read through the metadata library against the provider's index.
    std::uint32_t loadText(const std::string& text) {
        return parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    bool loaded() const { return impl().document() != nullptr; }
    bool findById(Table t, const std::wstring& id, std::wstring& value) const;
    bool findByValue(Table t, const std::wstring& value, std::wstring& id) const;
    std::uint32_t add(Table t, const std::wstring& id, const std::uint8_t* umid32, const std::wstring& value);
    std::uint32_t renameValue(Table t, const std::wstring& oldValue, const std::wstring& newValue);
    std::uint32_t deleteValue(Table t, const std::wstring& value);
    // A new, empty alias list for the index's volume.
    std::uint32_t initFromIndex(const IndexData& index);
};

// A clip's or an edit list's M01.XML.
class VolNrtMetaDoc : public VolDoc {
public:
    explicit VolNrtMetaDoc(std::int32_t writerKind) : VolDoc(writerKind, 3) {}
    std::uint32_t getTargetMaterial(std::uint8_t out[32]) const;
    std::uint32_t getDuration(std::uint64_t& out) const;
};

// The target of a content's file set: its folder (folderName, marked or not) under the layout
// folder of its kind ("\\QARIN\\CLPR", ...).
NorlWriter::ProviderTarget providerTarget(NorlWriter::MetaVolumeFiles* files, const std::wstring& layoutFolder,
                                          const std::wstring& id, const std::wstring& folderName);

// Writer flag bits of a file set, in the order the set creates the writers.
enum : std::uint32_t {
    kFlagIndex = 0x001,
    kFlagAlias = 0x004,
    kFlagClipInfo = 0x002,
    kFlagEditlist = 0x020,
    kFlagEditlistNrt = 0x040,
    kFlagDiscMeta = 0x080,
    kFlagClipNrt = 0x008,
    kFlagDiscInfo = 0x100,
    kFlagGeneralMeta = 0x200,
};

// The writers one operation opens on one content, their provider and their commit.
class VolFileSet {
public:
    VolFileSet(VolumeManagerImpl& owner, ZymaCtrlVolume* volume) : m_owner(owner), m_volume(volume) {}
    ~VolFileSet() { close(); }
    VolFileSet(const VolFileSet&) = delete;
    VolFileSet& operator=(const VolFileSet&) = delete;

    // The target's folder path is where the content's own files are written at the commit.
    std::uint32_t open(const NorlWriter::ProviderTarget& target, std::int32_t contentsKind, std::uint32_t flags,
                       const std::wstring& idText = std::wstring());
    // Loads the documents of the opened writers that exist on the volume; INDEX.XML must.
    std::uint32_t loadIndex();
    std::uint32_t loadAlias();
    std::uint32_t loadDiscMeta();
    // The clip's C01.SMI where it is now (layout path).
    std::uint32_t loadClipInfo(const std::wstring& path);
    // A move or removal inside the content's marked folder that belongs to the commit. It runs
    // once every new version is written and before the old index is dropped, so the repair
    // reads the state before it by the top-level files and the state after it as complete.
    void addInstallStep(const std::wstring& from, const std::wstring& to = std::wstring()) {
        m_steps.install.push_back({from, to});
    }
    // A move inside the marked folder that runs as soon as the new index is written, while the
    // repair still reads the state as one to undo; an undo moves it back.
    void addEarlyStep(const std::wstring& from, const std::wstring& to) { m_steps.early.push_back({from, to}); }
    // A file the commit writes at its own name (layout path), with the documents.
    void addNewFile(const std::wstring& path, const std::string& bytes) { m_steps.newFiles.push_back({path, bytes}); }
    // Writes every stored document with the steps above through the provider's one safe
    // replacement of a group (NorlWriter::replaceFiles).
    std::uint32_t commit();
    void close();

    const std::shared_ptr<NorlWriter::IndexStreamWriter>& index() const { return m_index; }
    const std::shared_ptr<VolAliasDoc>& alias() const { return m_alias; }
    // DISCMETA.XML through the disc metadata writer the clip end uses as well.
    const std::shared_ptr<NorlWriter::DiscMetaStreamWriter>& discMeta() const { return m_discMeta; }
    bool discMetaLoaded() const { return m_discMeta && m_discMeta->impl().document(); }
    const std::shared_ptr<NorlWriter::ClipInfoStreamWriter>& clipInfo() const { return m_clipInfo; }
    const std::shared_ptr<VolNrtMetaDoc>& clipNrt() const { return m_clipNrt; }
    const std::shared_ptr<VolNrtMetaDoc>& editlistNrt() const { return m_editlistNrt; }
    // The writers of an edit list written or rewritten (contents kinds 4 and 7) and of user
    // metadata.
    const std::shared_ptr<NorlWriter::EditlistStreamWriter>& editlist() const { return m_editlist; }
    const std::shared_ptr<NorlWriter::EditlistNRTMetaStreamWriter>& editlistNrtBuilder() const {
        return m_editlistNrtBuilder;
    }
    const std::shared_ptr<NorlWriter::GeneralMetaStreamWriter>& generalMeta() const { return m_generalMeta; }
    NorlWriter::MetaVolumeFiles* files() const { return m_target.volume; }
    const NorlWriter::NRTMetaFileProvider* provider() const { return m_provider; }
    const NorlWriter::ProviderTarget& target() const { return m_target; }

private:
    VolumeManagerImpl& m_owner;
    ZymaCtrlVolume* m_volume;
    NorlWriter::ProviderTarget m_target;
    NorlWriter::NRTMetaFileProvider* m_provider = nullptr;
    std::vector<std::shared_ptr<NorlWriter::NRTMetaStreamWriter>> m_writers;
    std::shared_ptr<NorlWriter::IndexStreamWriter> m_index;
    std::shared_ptr<VolAliasDoc> m_alias;
    std::shared_ptr<NorlWriter::DiscMetaStreamWriter> m_discMeta;
    std::shared_ptr<NorlWriter::ClipInfoStreamWriter> m_clipInfo;
    std::shared_ptr<VolNrtMetaDoc> m_clipNrt, m_editlistNrt;
    std::shared_ptr<NorlWriter::EditlistStreamWriter> m_editlist;
    std::shared_ptr<NorlWriter::EditlistNRTMetaStreamWriter> m_editlistNrtBuilder;
    std::shared_ptr<NorlWriter::GeneralMetaStreamWriter> m_generalMeta;
    NorlWriter::CommitSteps m_steps;
};

}  // namespace VolumeOps
