/*
 * Gathers the documents stored by registered writers and replaces their files on the volume as one
 * ordered group. A writer's create registers it with a provider under its kind, provided the
 * contents kind allows that; flush later fetches each stored content, works out its file name and
 * passes the list to replaceFiles. Each thread has its own slot for the current provider, which
 * must be empty before another can be created. The provider refers to writers by plain pointer, so
 * a writer has itself forgotten when it is destroyed. Failures of the writers end up in the
 * provider's single last-error record.
 */
#include "writer/metafiles/mf_stream_writer.h"

#include <cstring>
#include <memory>
#include <vector>

#include "writer/metafiles/mf_safe_replace.h"

namespace NorlWriter {

namespace {

// Bit k set: writer kind k may register.
constexpr std::uint32_t bits(std::initializer_list<int> kinds) {
    // For example {4, 7} gives 16 + 128 = 0x90.
    std::uint32_t mask = 0;
    for (int k : kinds) mask |= 1u << k;
    return mask;
}

// Indexed by contents kind, 0 to 16, so the order of the entries matters. Entry 12 is the only one
// without writer kind 4.
constexpr std::uint32_t kAllowed[17] = {
    bits({1, 2, 3, 4, 5, 9, 10}), bits({4, 5, 8, 9}), bits({1, 4, 5, 8, 9}), bits({2, 3, 4, 9}),
    bits({4, 5, 6, 7}),           bits({4, 5, 9}),    bits({4, 5, 9}),       bits({4, 5, 6, 7, 9}),
    bits({4, 7}),                 bits({4, 8}),       bits({4, 5}),          bits({4, 10}),
    bits({10}),                   bits({4}),          bits({4, 5, 11}),      bits({4, 5, 9, 11}),
    bits({4, 5, 11}),
};

// One provider at a time per thread: the exported functions and the clip ends may run on any
// thread, and one thread's operation must never find, replace or destroy another's provider.
NRTMetaFileProvider*& theProvider() {
    // Starts out null on each thread. The accessor returns a reference so that create and destroy
    // can assign the slot through it.
    thread_local NRTMetaFileProvider* provider = nullptr;
    return provider;
}

}  // namespace

bool writerKindAllowed(std::int32_t contentsKind, std::int32_t writerKind) {
    // The range check must come first, as it guards both the array index and the shift. With
    // contents kind 8 the mask is 0x90: writer kind 7 shifts it to 1 and is allowed, kind 5 shifts
    // it to 4, whose lowest bit is clear, and is refused.
    if (contentsKind < 0 || contentsKind > 16 || writerKind < 1 || writerKind > 11) return false;
    return (kAllowed[contentsKind] >> writerKind) & 1u;
}

void SharedByteBuffer::reset() {
    m_block.reset();
    m_size = 0;
}

void SharedByteBuffer::allocate(std::size_t length) {
    // A zero length still gets one byte, so the block pointer isn't null for empty content while
    // the size says 0. The trailing parentheses zero the bytes. A new block is taken each time, so
    // a later assign doesn't write into the earlier one.
    m_block.reset(new std::uint8_t[length > 0 ? length : 1]());
    m_size = length;
}

void SharedByteBuffer::assign(const void* bytes, std::size_t length) {
    allocate(length);
    // An empty source may hand over a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(m_block.get(), bytes, length);
}

void NRTMetaStreamWriterImpl::getData(SharedByteBuffer& out) const { out.assign(m_output.data(), m_output.size()); }

// The record's target is dereferenced at once and must not be null; createNRTMetaFileProvider
// checks that before it gets here.
NRTMetaFileProvider::NRTMetaFileProvider(const NRTMetaFileProviderRecord& record)
    : m_target(*record.target), m_flag(record.flag), m_contentsKind(record.contentsKind) {
    m_basePath = m_target.basePath;
    // Makes the base path end in exactly one added backslash where it had none. The empty test
    // comes first because back() needs a character; an empty path becomes a single backslash.
    if (m_basePath.empty() || m_basePath.back() != L'\\') m_basePath += L'\\';
    std::memcpy(m_idBytes, record.idBytes, sizeof m_idBytes);
}

bool NRTMetaFileProvider::registerWriter(NRTMetaStreamWriter* writer, std::int32_t kind) {
    if (!writerKindAllowed(m_contentsKind, kind)) return false;
    m_writers.emplace(kind, writer);
    return true;
}

void NRTMetaFileProvider::forgetWriter(const NRTMetaStreamWriter* writer) {
    // Searches by address and goes on after a hit, so the writer is dropped under whatever kinds
    // it was entered. erase supplies the next position because the erased iterator can't be
    // advanced. The writer itself isn't deleted.
    for (auto it = m_writers.begin(); it != m_writers.end();)
        it = it->second == writer ? m_writers.erase(it) : std::next(it);
}

void NRTMetaFileProvider::recordError(std::int32_t kind, std::uint32_t code, std::uint32_t value) {
    // There is one slot, so a later error overwrites an earlier one.
    m_lastError = {static_cast<std::uint32_t>(kind), code, value};
}

// Joins the target id with a suffix per kind: id C0001 gives C0001C01.SMI for clip information in
// the target's folder, while the index, alias and disc files have fixed names in the qarin path.
// Both NRT metadata kinds share one name, as do clip and component information. An unknown kind
// returns false and leaves out unchanged.
bool writerFileName(const NRTMetaFileProvider& provider, std::int32_t kind, WriterFileName& out) {
    const std::wstring& id = provider.targetId();
    const std::wstring& folder = provider.targetFolderPath();
    const std::wstring& qarin = provider.qarinPath();
    switch (kind) {
    case kClipInfoWriter: out = {folder, id + L"C01", L"SMI"}; return true;
    case kClipNrtMetaWriter: out = {folder, id + L"M01", L"XML"}; return true;
    case kPicturePointerWriter: out = {folder, id + L"I01", L"PPN"}; return true;
    case kIndexWriter: out = {qarin, L"INDEX", L"XML"}; return true;
    case kAliasWriter: out = {qarin, L"ALIAS", L"XML"}; return true;
    case kEditlistWriter: out = {folder, id + L"E01", L"SMI"}; return true;
    case kEditlistNrtMetaWriter: out = {folder, id + L"M01", L"XML"}; return true;
    case kDiscMetaWriter: out = {qarin, L"DISCMETA", L"XML"}; return true;
    case kDiscInfoWriter: out = {qarin, L"DISCINFO", L"XML"}; return true;
    case kGeneralMetaWriter: out = {folder, id + L"M02", L"KLV"}; return true;
    case kComponentInfoWriter: out = {folder, id + L"C01", L"SMI"}; return true;
    default: return false;
    }
}

namespace {

// The order of the new versions after the index: a content's documents with its information
// file last (the file whose presence tells the repair the content is whole), then the volume's
// own documents, and the alias list last, its backup after it.
constexpr std::int32_t kFlushOrder[] = {kClipNrtMetaWriter, kEditlistNrtMetaWriter, kPicturePointerWriter,
                                        kGeneralMetaWriter, kEditlistWriter,        kClipInfoWriter,
                                        kComponentInfoWriter, kDiscMetaWriter,      kDiscInfoWriter,
                                        kAliasWriter};

// Splits a path at its last backslash and the name at its last dot: A\B\X.Y.XML gives folder A\B,
// name X.Y and extension XML. The dot is sought in the name only, so one in a folder doesn't
// count. Without a backslash the folder is empty, without a dot the extension is.
std::unique_ptr<UpdateFileBase> fileAt(MetaVolumeFiles* volume, const std::wstring& layoutPath) {
    const std::size_t slash = layoutPath.rfind(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : layoutPath.substr(0, slash);
    const std::wstring name = layoutPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return std::make_unique<UpdateFileBase>(volume, folder, name, L"");
    return std::make_unique<UpdateFileBase>(volume, folder, name.substr(0, dot), name.substr(dot + 1));
}

}  // namespace

std::uint32_t NRTMetaFileProvider::flush(const CommitSteps& steps) {
    std::vector<std::unique_ptr<UpdateFileBase>> files;
    // False means there is nothing to write for the kind: no writer registered, no implementation,
    // nothing stored, or no file name. The content is filled only after all these checks have
    // passed.
    const auto stored = [&](std::int32_t kind, WriterFileName& name, SharedByteBuffer& content) {
        const auto it = m_writers.find(kind);
        NRTMetaStreamWriterImpl* impl = it == m_writers.end() || !it->second ? nullptr : it->second->getImpl();
        if (!impl || !impl->stored() || !writerFileName(*this, kind, name)) return false;
        impl->getData(content);
        return true;
    };
    WriterFileName name;
    SharedByteBuffer content;
    // The index and its backup lead the group, and both get the same content.
    if (stored(kIndexWriter, name, content)) {
        files.push_back(std::make_unique<UpdateFileIndex>(*this));
        files.push_back(std::make_unique<UpdateFileIndexBup>(*this));
        for (std::size_t i = files.size() - 2; i < files.size(); ++i) files[i]->setContent(content);
    }
    // These come between the index and the writers' documents, in the order the caller gave, and
    // are always marked as in place.
    for (const auto& [path, bytes] : steps.newFiles) {
        files.push_back(fileAt(volume(), path));
        files.back()->setInPlace(true);
        SharedByteBuffer data;
        data.assign(bytes.data(), bytes.size());
        files.back()->setContent(data);
    }
    for (const std::int32_t kind : kFlushOrder) {
        if (!stored(kind, name, content)) continue;
        files.push_back(std::make_unique<UpdateFileBase>(volume(), name.folder, name.baseName, name.extension));
        UpdateFileBase& file = *files.back();
        file.setContent(content);
        // A content file of a new name is written in place: its folder's marker already tells the
        // repair whether to keep it.
        file.setInPlace(name.folder != qarinPath() && volume() && !volume()->exists(file.getFilePath()));
        // Adding the backup may move the vector's elements, but file refers to the object on the
        // heap and stays valid.
        if (kind == kAliasWriter) {
            files.push_back(std::make_unique<UpdateFileBase>(volume(), name.folder, name.baseName, name.extension, true));
            files.back()->setContent(content);
        }
    }
    // The group only borrows the pointers; files owns the objects and has to live until
    // replaceFiles returns.
    std::vector<UpdateFileBase*> group;
    for (const auto& file : files) group.push_back(file.get());
    return replaceFiles(group, steps.early, steps.install);
}

NRTMetaFileProvider* createNRTMetaFileProvider(const NRTMetaFileProviderRecord& record) {
    // An existing provider is never replaced: the caller gets null until this thread's current one
    // has been destroyed.
    if (theProvider() || !record.target) return nullptr;
    theProvider() = new NRTMetaFileProvider(record);
    return theProvider();
}

void destroyNRTMetaFileProvider() {
    // Deleting null does nothing, so a call without a provider, or a second call, is harmless.
    delete theProvider();
    theProvider() = nullptr;
}

NRTMetaFileProvider* currentNRTMetaFileProvider() { return theProvider(); }

void NRTMetaFileProviderTestHooks::reset() { destroyNRTMetaFileProvider(); }

NRTMetaStreamWriter::~NRTMetaStreamWriter() {
    // The pointers are compared before m_provider is used, because the provider may already have
    // been destroyed. In that case the slot no longer holds it and nothing is dereferenced.
    if (m_provider && m_provider == currentNRTMetaFileProvider()) m_provider->forgetWriter(this);
}

std::uint32_t NRTMetaStreamWriter::create(NRTMetaFileProvider* provider) {
    // Without a provider there is nowhere to record the error, so it is only returned.
    if (!provider) return kErrKindNotAllowed;
    if (!provider->registerWriter(this, m_kind)) {
        provider->recordError(m_kind, kErrKindNotAllowed, 0);
        return kErrKindNotAllowed;
    }
    // Set only after registration succeeds, so a refused writer keeps no link from this call.
    m_provider = provider;
    return 0;
}

std::uint32_t NRTMetaStreamWriter::recordResult(std::uint32_t code) {
    // Success leaves the record alone and doesn't clear an earlier error.
    if (code != 0 && m_provider) m_provider->recordError(m_kind, code, 0);
    return code;
}

std::uint32_t NRTMetaStreamWriter::store() {
    // The index and alias files are put on the disc by the volume manager, not through here.
    if (m_kind == kIndexWriter || m_kind == kAliasWriter) return 0;
    if (!m_impl) return recordResult(kErrSerialize);
    return recordResult(m_impl->store());
}

void NRTMetaStreamWriter::close() {
    if (!m_impl) return;
    std::uint32_t code = 0;
    m_impl->close(code);
    // close returns nothing, so the provider's last error is the only place where a failure shows.
    recordResult(code);
}

}  // namespace NorlWriter
