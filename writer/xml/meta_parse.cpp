// The parse entries: each runs its builder on the common road of the builder frame.

#include <cstring>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_records.h"
#include "writer/xml/xml_builder.h"
#include "writer/xml/xml_nrt_builder.h"
#include "writer/xml/xml_alias_builder.h"
#include "writer/xml/xml_discmeta_builder.h"
#include "writer/xml/xml_index_builder.h"
#include "writer/xml/xml_smil_builder.h"

// The handle is raw zeroed memory and no constructor runs on it, so all-zero bytes must stay a
// valid starting state for MetaParserHandle. It is given back through metaDestroyParserHandle.
MetaParserHandle* metaCreateParserHandle() {
    auto* handle = static_cast<MetaParserHandle*>(metaAllocZero(sizeof(MetaParserHandle)));
    return handle;
}

// A null handle is refused with META_INVALIDARG. Otherwise only the block itself is released here;
// nothing the handle may point to is freed first.
std::int32_t metaDestroyParserHandle(MetaParserHandle* handle) {
    if (!handle) return META_INVALIDARG;
    xmlMemFree(handle);
    return META_OK;
}

// Forwards with the library's own handler set. Unlike the other entries, it checks no argument and
// does not clear *out itself.
std::int32_t ParseNrtMeta(const char* text, std::int32_t length, NrtMeta** out, std::int32_t option,
                          MetaParserHandle* handle, MetaErrorInfo* errorInfo) {
    return ParseNrtMetaWith(nrtLibraryHandlers(), text, length, out, option, handle, errorInfo);
}

namespace {

// Clears the caller's pointer after the free, so a failed parse cannot leave it pointing at a
// released index.
void freeIndex(IdxIndex** p) {
    idxFreeIndex(*p);
    *p = nullptr;
}

// The two version fields start at 0 instead of what dmtAllocDiscMeta put there. They are written
// only on META_OK, because *out need not point to a record otherwise.
std::int32_t allocDiscMeta(DmtDiscMeta** out) {
    const std::int32_t r = dmtAllocDiscMeta(out);
    if (r == META_OK) (*out)->discMetaNamespaceVersion = (*out)->libNamespaceVersion = 0;
    return r;
}

void freeDiscMeta(DmtDiscMeta** p) {
    dmtFreeDiscMeta(*p);
    *p = nullptr;
}

}  // namespace

namespace {

// Hooks that metaRunParse calls for an index. The job owns nothing: the record is allocated
// straight into the caller's pointer slot, which must therefore outlive the job.
class IndexJob : public MetaParseJob {
public:
    IndexJob(IdxIndex** out, MetaIndexErrorInfo* info, std::int32_t clipLimit)
        : m_out(out), m_info(info), m_clipLimit(clipLimit) {}
    const char* name() const override { return "ParseIndex"; }
    // The builder starts with a null index, which attachRecord replaces once createRecord has
    // filled the caller's slot.
    MetaBuilder* createBuilder() override { return new IndexBuilder(nullptr, m_info, m_clipLimit); }
    std::int32_t createRecord() override { return idxAllocIndex(m_out); }
    // The cast is unchecked, so the builder passed in has to be the one that createBuilder
    // returned.
    void attachRecord(MetaBuilder* builder) override { static_cast<IndexBuilder*>(builder)->setIndex(*m_out); }
    void freeRecord() override { freeIndex(m_out); }
    std::int32_t result(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) const override {
        return metaResultOfIndexLike(status, stopped, versionClass, freeIt);
    }

private:
    IdxIndex** m_out;
    MetaIndexErrorInfo* m_info;
    std::int32_t m_clipLimit;
};

}  // namespace

std::int32_t ParseIndex(const char* text, std::int32_t length, IdxIndex** out, MetaParserHandle* handle,
                        MetaIndexErrorInfo* errorInfo, std::int32_t clipLimit) {
    // Arguments are checked before *out is cleared: with a length of -1 the caller's pointer keeps
    // its old value, while a length of 0 goes on to the parse with *out null.
    if (!text || !out || !handle || !errorInfo || length < 0) return META_INVALIDARG;
    *out = nullptr;
    IndexJob job(out, errorInfo, clipLimit);
    // The size is that of the whole structure, counted from line, so line has to remain its first
    // member.
    return metaRunParse(job, text, length, handle, &errorInfo->line, sizeof(MetaIndexErrorInfo));
}

// Same parse without a caller-supplied clip limit; the constant takes its place.
std::int32_t ParseIndex(const char* text, std::int32_t length, IdxIndex** out, MetaParserHandle* handle,
                        MetaIndexErrorInfo* errorInfo) {
    return ParseIndex(text, length, out, handle, errorInfo, kIndexClipLimitUnchecked);
}

namespace {

// Works on an index the caller already has. There is no record to create, so createRecord just
// reports success, and freeRecord leaves the index alone because it must survive a failed parse.
class AliasJob : public MetaParseJob {
public:
    explicit AliasJob(IdxIndex* index) : m_index(index) {}
    const char* name() const override { return "ParseAliasList"; }
    // The builder receives the index right here, which is why attachRecord has nothing to do.
    MetaBuilder* createBuilder() override { return new AliasListBuilder(m_index); }
    std::int32_t createRecord() override { return META_OK; }
    void attachRecord(MetaBuilder*) override {}
    void freeRecord() override {}
    std::int32_t result(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) const override {
        return metaResultOfAlias(status, stopped, versionClass, freeIt);
    }

private:
    IdxIndex* m_index;
};

}  // namespace

std::int32_t ParseAliasList(const char* text, std::int32_t length, IdxIndex* index, MetaParserHandle* handle,
                            MetaErrorInfo* errorInfo) {
    // The index is an input here, so a null one is refused and no output pointer is cleared.
    if (!text || !index || !handle || !errorInfo || length < 0) return META_INVALIDARG;
    AliasJob job(index);
    // Passes 8 bytes from line on, room for two 32-bit integers, where ParseIndex passes its whole
    // larger structure.
    return metaRunParse(job, text, length, handle, &errorInfo->line, 2 * sizeof(std::int32_t));
}

namespace {

class DiscMetaJob : public MetaParseJob {
public:
    explicit DiscMetaJob(DmtDiscMeta** out) : m_out(out) {}
    const char* name() const override { return "ParseDiscMeta"; }
    MetaBuilder* createBuilder() override { return new DiscmetaBuilder(); }
    // Goes through allocDiscMeta rather than the plain allocator, so the builder starts from
    // version fields of 0.
    std::int32_t createRecord() override { return allocDiscMeta(m_out); }
    void attachRecord(MetaBuilder* builder) override { static_cast<DiscmetaBuilder*>(builder)->setRecord(*m_out); }
    void freeRecord() override { freeDiscMeta(m_out); }
    std::int32_t result(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) const override {
        return metaResultOfIndexLike(status, stopped, versionClass, freeIt);
    }

private:
    DmtDiscMeta** m_out;
};

}  // namespace

std::int32_t ParseDiscMeta(const char* text, std::int32_t length, DmtDiscMeta** out, MetaParserHandle* handle,
                           MetaErrorInfo* errorInfo) {
    if (!text || !out || !handle || !errorInfo || length < 0) return META_INVALIDARG;
    *out = nullptr;
    DiscMetaJob job(out);
    return metaRunParse(job, text, length, handle, &errorInfo->line, 2 * sizeof(std::int32_t));
}

namespace {

// Same pattern as the index job, with the edit list allocated into the caller's slot and handed to
// the builder afterwards.
class EditlistJob : public MetaParseJob {
public:
    explicit EditlistJob(SmiEditlist** out) : m_out(out) {}
    const char* name() const override { return "ParseEditlist"; }
    MetaBuilder* createBuilder() override { return new EditItemBuilder(); }
    std::int32_t createRecord() override { return smiAllocEditlist(m_out); }
    void attachRecord(MetaBuilder* builder) override { static_cast<EditItemBuilder*>(builder)->setRecord(*m_out); }
    void freeRecord() override {
        // The slot may still be null if no record was created. smiFreeEditlist takes the address
        // of the slot, not the record.
        if (*m_out) smiFreeEditlist(m_out);
    }
    // Status, stop flag and version class are judged by the same function as for an index and disc
    // metadata; alias lists have their own.
    std::int32_t result(std::int32_t status, bool stopped, std::int32_t versionClass, bool* freeIt) const override {
        return metaResultOfIndexLike(status, stopped, versionClass, freeIt);
    }

private:
    SmiEditlist** m_out;
};

}  // namespace

std::int32_t ParseEditlist(const char* text, std::int32_t length, SmiEditlist** out, MetaParserHandle* handle,
                           MetaErrorInfo* errorInfo) {
    if (!text || !out || !handle || !errorInfo || length < 0) return META_INVALIDARG;
    *out = nullptr;
    EditlistJob job(out);
    return metaRunParse(job, text, length, handle, &errorInfo->line, 2 * sizeof(std::int32_t));
}
