#include "writer/metafiles/mf_stream_writer.h"

#include <cstring>
#include <memory>
#include <vector>

#include "writer/metafiles/mf_safe_replace.h"

namespace NorlWriter {

namespace {

// Bit k set: writer kind k may register.
constexpr std::uint32_t bits(std::initializer_list<int> kinds) {
    std::uint32_t mask = 0;
    for (int k : kinds) mask |= 1u << k;
    return mask;
}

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
    thread_local NRTMetaFileProvider* provider = nullptr;
    return provider;
}

}  // namespace

bool writerKindAllowed(std::int32_t contentsKind, std::int32_t writerKind) {
    if (contentsKind < 0 || contentsKind > 16 || writerKind < 1 || writerKind > 11) return false;
    return (kAllowed[contentsKind] >> writerKind) & 1u;
}

void SharedByteBuffer::reset() {
    m_block.reset();
    m_size = 0;
}

void SharedByteBuffer::allocate(std::size_t length) {
    m_block.reset(new std::uint8_t[length > 0 ? length : 1]());
    m_size = length;
}

void SharedByteBuffer::assign(const void* bytes, std::size_t length) {
    allocate(length);
    if (length > 0) std::memcpy(m_block.get(), bytes, length);
}

void NRTMetaStreamWriterImpl::getData(SharedByteBuffer& out) const { out.assign(m_output.data(), m_output.size()); }

NRTMetaFileProvider::NRTMetaFileProvider(const NRTMetaFileProviderRecord& record)
    : m_target(*record.target), m_flag(record.flag), m_contentsKind(record.contentsKind) {
    m_basePath = m_target.basePath;
    if (m_basePath.empty() || m_basePath.back() != L'\\') m_basePath += L'\\';
    std::memcpy(m_idBytes, record.idBytes, sizeof m_idBytes);
}

bool NRTMetaFileProvider::registerWriter(NRTMetaStreamWriter* writer, std::int32_t kind) {
    if (!writerKindAllowed(m_contentsKind, kind)) return false;
    m_writers.emplace(kind, writer);
    return true;
}

void NRTMetaFileProvider::forgetWriter(const NRTMetaStreamWriter* writer) {
    for (auto it = m_writers.begin(); it != m_writers.end();)
        it = it->second == writer ? m_writers.erase(it) : std::next(it);
}

void NRTMetaFileProvider::recordError(std::int32_t kind, std::uint32_t code, std::uint32_t value) {
    m_lastError = {static_cast<std::uint32_t>(kind), code, value};
}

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

std::uint32_t NRTMetaFileProvider::flush() {
    std::vector<std::unique_ptr<UpdateFileBase>> files;
    // INDEX.BUP and ALIAS.BUP follow their files. A volume without one gets it once the group is
    // in place: a new backup with no old one beside it would tell the repair to finish a group
    // not yet written.
    std::vector<std::unique_ptr<UpdateFileBase>> lateBackups;
    const auto withBackup = [&](std::unique_ptr<UpdateFileBase> backup, bool existed, const SharedByteBuffer& content) {
        backup->setContent(content);
        (existed ? files : lateBackups).push_back(std::move(backup));
    };
    for (const auto& [kind, writer] : m_writers) {
        NRTMetaStreamWriterImpl* impl = writer ? writer->getImpl() : nullptr;
        WriterFileName name;
        if (!impl || !impl->stored() || !writerFileName(*this, kind, name)) continue;
        SharedByteBuffer content;
        impl->getData(content);
        if (kind == kIndexWriter)
            files.push_back(std::make_unique<UpdateFileIndex>(*this));
        else
            files.push_back(std::make_unique<UpdateFileBase>(volume(), name.folder, name.baseName, name.extension));
        files.back()->setContent(content);
        if (kind == kIndexWriter) {
            auto backup = std::make_unique<UpdateFileIndexBup>(*this);
            const bool existed = backup->existed();
            withBackup(std::move(backup), existed, content);
        } else if (kind == kAliasWriter) {
            auto backup = std::make_unique<UpdateFileBase>(volume(), name.folder, name.baseName, name.extension, true);
            const bool existed = volume() && volume()->exists(backup->getFilePath());
            withBackup(std::move(backup), existed, content);
        }
    }
    // The documents of a content being written (its folder under the writing mark) are in place
    // before the index's commit point: the repair then keeps or drops the folder with the index.
    std::vector<UpdateFileBase*> group, newContent;
    for (const auto& file : files) {
        const std::wstring path = file->getFilePath();
        const std::size_t name = path.rfind(L'\\');
        const std::size_t folder = name == std::wstring::npos || name == 0 ? std::wstring::npos : path.rfind(L'\\', name - 1);
        const bool marked = folder != std::wstring::npos && folder + 1 < name && path[folder + 1] == L'~';
        (marked ? newContent : group).push_back(file.get());
    }
    if (const std::uint32_t rc = replaceFiles(group, newContent)) return rc;
    for (const auto& backup : lateBackups)
        if (const std::uint32_t rc = replaceFiles({backup.get()})) return rc;
    return 0;
}

NRTMetaFileProvider* createNRTMetaFileProvider(const NRTMetaFileProviderRecord& record) {
    if (theProvider() || !record.target) return nullptr;
    theProvider() = new NRTMetaFileProvider(record);
    return theProvider();
}

void destroyNRTMetaFileProvider() {
    delete theProvider();
    theProvider() = nullptr;
}

NRTMetaFileProvider* currentNRTMetaFileProvider() { return theProvider(); }

void resetNRTMetaFileProviderForTest() { destroyNRTMetaFileProvider(); }

NRTMetaStreamWriter::~NRTMetaStreamWriter() {
    if (m_provider && m_provider == currentNRTMetaFileProvider()) m_provider->forgetWriter(this);
}

std::uint32_t NRTMetaStreamWriter::create(NRTMetaFileProvider* provider) {
    if (!provider) return kErrKindNotAllowed;
    if (!provider->registerWriter(this, m_kind)) {
        provider->recordError(m_kind, kErrKindNotAllowed, 0);
        return kErrKindNotAllowed;
    }
    m_provider = provider;
    return 0;
}

std::uint32_t NRTMetaStreamWriter::recordResult(std::uint32_t code) {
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
    recordResult(code);
}

}  // namespace NorlWriter
