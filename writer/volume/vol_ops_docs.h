#pragma once
// The documents the volume operations edit and their view of the file set: INDEX.XML, ALIAS.XML,
// DISCMETA.XML and the M01.XML documents through the writers the clip end uses; all stored, so
// that the provider's flush writes them to the disc by the one safe replacement.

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
#include "writer/metafiles/mf_nrt_writer.h"
#include "writer/metafiles/mf_pict_pointer_writer.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/volume/vol_file_sets.h"

namespace VolumeOps {

inline constexpr std::uint32_t kErrTableUnreadable = 0x87000008;
inline constexpr std::uint32_t kErrNoProvider = ContentsFileSet::kErrNoProvider;

// INDEX.XML through the index writer the clip end uses as well.
using Table = NorlWriter::IndexTable;
using IndexEntry = NorlWriter::IndexListingEntry;
using IndexData = NorlWriter::IndexListing;
using NorlWriter::decimalToU64;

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

// The target of a content's file set: its folder (folderName, marked or not) under the layout
// folder of its kind ("\\QARIN\\CLPR", ...).
NorlWriter::ProviderTarget providerTarget(NorlWriter::MetaVolumeFiles* files, const std::wstring& layoutFolder,
                                          const std::wstring& id, const std::wstring& folderName);

// The writer flag bits of a file set.
enum : std::uint32_t {
    kFlagIndex = ContentsFileSet::kIndex,
    kFlagAlias = ContentsFileSet::kAlias,
    kFlagClipInfo = ContentsFileSet::kClipInfo,
    kFlagEditlist = ContentsFileSet::kEditlist,
    kFlagEditlistNrt = ContentsFileSet::kEditlistNrtMeta,
    kFlagDiscMeta = ContentsFileSet::kDiscMeta,
    kFlagClipNrt = ContentsFileSet::kClipNrtMeta,
    kFlagDiscInfo = ContentsFileSet::kDiscInfo,
    kFlagGeneralMeta = ContentsFileSet::kGeneralMeta,
};

// The file set as the operations open it: on a target they name, with the documents they edit
// and their loads.
class VolFileSet : public ContentsFileSet {
public:
    VolFileSet(VolumeManagerImpl& owner, ZymaCtrlVolume* volume);
    ~VolFileSet() { close(); }

    std::uint32_t open(const NorlWriter::ProviderTarget& target, std::int32_t contentsKind, std::uint32_t flags,
                       const std::wstring& idText = std::wstring());
    // Loads the documents of the opened writers that exist on the volume; INDEX.XML must.
    std::uint32_t loadIndex();
    std::uint32_t loadAlias();
    std::uint32_t loadDiscMeta();
    // The clip's C01.SMI where it is now (layout path).
    std::uint32_t loadClipInfo(const std::wstring& path);
    void close();

    std::shared_ptr<NorlWriter::IndexStreamWriter> index() const { return sharedAs<NorlWriter::IndexStreamWriter>(kIndex); }
    std::shared_ptr<VolAliasDoc> alias() const { return sharedAs<VolAliasDoc>(kAlias); }
    // DISCMETA.XML through the disc metadata writer the clip end uses as well.
    std::shared_ptr<NorlWriter::DiscMetaStreamWriter> discMeta() const {
        return sharedAs<NorlWriter::DiscMetaStreamWriter>(kDiscMeta);
    }
    bool discMetaLoaded() const;
    std::shared_ptr<NorlWriter::ClipInfoStreamWriter> clipInfo() const {
        return sharedAs<NorlWriter::ClipInfoStreamWriter>(kClipInfo);
    }
    std::shared_ptr<NorlWriter::ClipNRTMetaStreamWriter> clipNrt() const {
        return sharedAs<NorlWriter::ClipNRTMetaStreamWriter>(kClipNrtMeta);
    }
    std::shared_ptr<NorlWriter::EditlistNRTMetaStreamWriter> editlistNrt() const {
        return sharedAs<NorlWriter::EditlistNRTMetaStreamWriter>(kEditlistNrtMeta);
    }
    // The writers of an edit list written or rewritten (contents kinds 4 and 7) and of user
    // metadata.
    std::shared_ptr<NorlWriter::EditlistStreamWriter> editlist() const {
        return sharedAs<NorlWriter::EditlistStreamWriter>(kEditlist);
    }
    std::shared_ptr<NorlWriter::GeneralMetaStreamWriter> generalMeta() const {
        return sharedAs<NorlWriter::GeneralMetaStreamWriter>(kGeneralMeta);
    }

private:
    static std::shared_ptr<NorlWriter::NRTMetaStreamWriter> makeOpsWriter(std::uint32_t flag);
};

}  // namespace VolumeOps
