/*
 * Declares the alias records, the implementation that holds the document, and the writer that
 * callers use. The writer forwards each operation to its implementation and passes the result
 * through recordResult. The usual order is init or one of the loads, then edits, then store, then
 * close. Nothing is stored on the way, so edits count only once store has run.
 */
#pragma once
// The volume's ALIAS.XML kept as a DOM document: built for a disc or loaded, alias entries
// added, renamed and removed, stored through the metadata library's alias-list serializer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

namespace Alias {

// The three alias records have the same shape but separate types, so a clip alias cannot be added
// to another table by mistake. All arrays start zeroed.
struct ClipAlias {
    wchar_t clipId[6] = {};
    // 32 - 10 = 22 bytes: the first ten bytes of the UMID are not kept in the list.
    std::uint8_t umid[22] = {};  // bytes 10 to 31 of the clip's UMID
    wchar_t value[64] = {};
};
struct EditlistAlias {
    wchar_t editlistId[6] = {};
    std::uint8_t umid[22] = {};
    wchar_t value[64] = {};
};
struct ComponentAlias {
    wchar_t componentId[6] = {};
    std::uint8_t umid[22] = {};
    wchar_t value[64] = {};
};
// Each table is a struct of its own because the XML bindings address it as one member of
// AliasData.
struct ClipTable {
    std::vector<ClipAlias> aliases;
};
struct EditlistTable {
    std::vector<EditlistAlias> aliases;
};
struct ComponentTable {
    std::vector<ComponentAlias> aliases;
};
// The content of a whole alias list. A table absent from the document and an empty one both end up
// as an empty vector.
struct AliasData {
    // The 16-byte disc id that init was given, or the one read from the document.
    std::uint8_t qarinIdRef[16] = {};
    ClipTable clipTable;
    EditlistTable editlistTable;
    ComponentTable componentTable;
};

}  // namespace Alias

// Reads an alias-list document into the record (left as it is under another root); throws
// ImplException.
void readAliasDocument(const xercesc::DOMDocument& document, Alias::AliasData& out);

// Joins two bases: the stream writer side, with store, close and the stored state, and XMLImpl,
// which owns the document and does the parsing and searching.
class AliasStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    ~AliasStreamWriterImpl() override;
    // Every operation returns 0 or the failure's code.
    std::uint32_t init(const std::uint8_t discId[16]);
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    // The index checks, then the alias list against the index.
    std::uint32_t loadAndCheck(MetaVolumeFiles& volume, const std::wstring& aliasPath, const IndexFile& index) {
        return aliasLoadAndCheck(volume, aliasPath, index);
    }
    // Re-reads a text through the metadata library, against the provider volume's index.
    std::uint32_t parse(const NRTMetaFileProvider& provider, const std::uint8_t* text, std::size_t length);
    // Null with code set on a binder failure.
    const Alias::AliasData* getAliasData(std::uint32_t& code);
    std::uint32_t addClipAliasName(const Alias::ClipAlias& alias);
    std::uint32_t addComponentAliasName(const Alias::ComponentAlias& alias);
    std::uint32_t addEditlistAliasName(const Alias::EditlistAlias& alias);
    std::uint32_t deleteClipAliasName(const std::wstring& name);
    std::uint32_t deleteComponentAliasName(const std::wstring& name);
    std::uint32_t deleteEditlistAliasName(const std::wstring& name);
    std::uint32_t renameClipAliasName(const std::wstring& oldName, const std::wstring& newName);
    std::uint32_t renameComponentAliasName(const std::wstring& oldName, const std::wstring& newName);
    std::uint32_t renameEditlistAliasName(const std::wstring& oldName, const std::wstring& newName);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;

protected:
    // Directs the base's parsing to the alias-list parser; the other kinds of metadata file do not
    // pass through here.
    std::uint32_t parseImpl(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                            std::size_t& size) override {
        return parseImplAliasList(text, length, buffer, size);
    }

private:
    // Null when no entry of that table has this value.
    xercesc::DOMElement* findAlias(const wchar_t* table, const std::wstring& value) const;
    std::uint32_t removeAlias(const wchar_t* table, const std::wstring& value);
    std::uint32_t renameAlias(const wchar_t* table, const std::wstring& oldName, const std::wstring& newName);
    // Keeps the record behind the pointer that getAliasData returns alive.
    std::unique_ptr<Alias::AliasData> m_data;
};

class AliasStreamWriter : public NRTMetaStreamWriter {
public:
    AliasStreamWriter() : NRTMetaStreamWriter(kAliasWriter, std::make_unique<AliasStreamWriterImpl>()) {}
    // The cast is valid because the constructor above puts an AliasStreamWriterImpl in place.
    AliasStreamWriterImpl& impl() const { return *static_cast<AliasStreamWriterImpl*>(getImpl()); }

    // Stores for real: the volume manager puts the stored bytes on the disc through flush.
    std::uint32_t store() override { return recordResult(impl().store()); }
    // Does nothing and records no result; the overload below is the one that reads the file.
    std::uint32_t load() { return 0; }
    // folder ends with its separator.
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& folder) {
        // The file name is appended as it is, so a folder without its separator would give a wrong
        // path.
        return recordResult(impl().load(volume, folder + L"ALIAS.XML"));
    }
    std::uint32_t loadAndCheck(MetaVolumeFiles& volume, const std::wstring& folder) {
        // The index is loaded first because the alias list is checked against it. Without one,
        // ALIAS.XML is not read at all. The shared pointer keeps the index alive during the check.
        const std::shared_ptr<const IndexFile> index = IndexFile::loadIndexFile(volume, folder);
        if (!index) return recordResult(kErrNoIndexFile);
        return recordResult(impl().loadAndCheck(volume, folder + L"ALIAS.XML", *index));
    }
    std::uint32_t init(const std::uint8_t discId[16]) { return recordResult(impl().init(discId)); }
    std::uint32_t parse(const std::uint8_t* text, std::size_t length) {
        // Returns directly, so a missing provider does not go through recordResult as other
        // failures do.
        if (!provider()) return kErrNoIndex;
        return recordResult(impl().parse(*provider(), text, length));
    }
    std::uint32_t addClipAliasName(const Alias::ClipAlias& a) { return recordResult(impl().addClipAliasName(a)); }
    std::uint32_t addComponentAliasName(const Alias::ComponentAlias& a) {
        return recordResult(impl().addComponentAliasName(a));
    }
    std::uint32_t addEditlistAliasName(const Alias::EditlistAlias& a) {
        return recordResult(impl().addEditlistAliasName(a));
    }
    std::uint32_t renameClipAliasName(const std::wstring& o, const std::wstring& n) {
        return recordResult(impl().renameClipAliasName(o, n));
    }
    std::uint32_t renameComponentAliasName(const std::wstring& o, const std::wstring& n) {
        return recordResult(impl().renameComponentAliasName(o, n));
    }
    std::uint32_t renameEditlistAliasName(const std::wstring& o, const std::wstring& n) {
        return recordResult(impl().renameEditlistAliasName(o, n));
    }
    std::uint32_t deleteClipAliasName(const std::wstring& n) { return recordResult(impl().deleteClipAliasName(n)); }
    std::uint32_t deleteComponentAliasName(const std::wstring& n) {
        return recordResult(impl().deleteComponentAliasName(n));
    }
    std::uint32_t deleteEditlistAliasName(const std::wstring& n) {
        return recordResult(impl().deleteEditlistAliasName(n));
    }
    const Alias::AliasData* getAliasData(std::uint32_t& code) {
        // The code reaches the caller through the parameter and is recorded as well; a null result
        // always comes with a code other than 0.
        const Alias::AliasData* data = impl().getAliasData(code);
        recordResult(code);
        return data;
    }
};

}  // namespace NorlWriter
