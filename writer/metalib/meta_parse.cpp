/*
 * Answers each parse call with META_UNSUPPORTED, leaving the text unread and the output arguments
 * untouched, so a caller must look at the result before using what it passed in; creating a handle
 * yields nullptr, and destroying one returns META_OK whatever pointer it gets.
 */
#include "metalib/meta_records.h"

// Parse entries: wired to the builders in the next change.
MetaParserHandle* metaCreateParserHandle() { return nullptr; }
std::int32_t metaDestroyParserHandle(MetaParserHandle*) { return META_OK; }

std::int32_t ParseNrtMeta(const char*, std::int32_t, NrtMeta**, std::int32_t, MetaParserHandle*, MetaErrorInfo*) {
    return META_UNSUPPORTED;
}
std::int32_t ParseIndex(const char*, std::int32_t, IdxIndex**, MetaParserHandle*, MetaIndexErrorInfo*) {
    return META_UNSUPPORTED;
}
std::int32_t ParseAliasList(const char*, std::int32_t, IdxIndex*, MetaParserHandle*, MetaErrorInfo*) {
    return META_UNSUPPORTED;
}
std::int32_t ParseDiscMeta(const char*, std::int32_t, DmtDiscMeta**, MetaParserHandle*, MetaErrorInfo*) {
    return META_UNSUPPORTED;
}
std::int32_t ParseEditlist(const char*, std::int32_t, SmiEditlist**, MetaParserHandle*, MetaErrorInfo*) {
    return META_UNSUPPORTED;
}
