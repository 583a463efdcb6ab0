#pragma once
// Namespace ids of the disc layout's vocabularies, their version suffixes, the declaration scan
// that fills a builder's prefix table and the resolution of qualified names. Nothing allocates.

#include <cstdint>

class AttributeList;

enum : std::int32_t {
    NS_LIB = 1,
    NS_EXTENSION = 2,
    NS_NRT = 3,
    NS_INDEX = 4,
    NS_DISCMETA = 5,
    NS_DISCINFO = 6,
    NS_EDL = 7,
    NS_EDL_EDITLIST = 8,
    NS_ALIAS = 9,
    NS_PLANNING = 10,
    NS_CUEUP = 11,
    NS_MEDIAPROFILE = 12,
    NS_EDL_TAKEINFO = 13,
    NS_EDL_CLIPINFO = 14,
    NS_XSI = 15,
    NS_CDL = 16,
};

// Document kinds; the document type handed to the namespace functions is the kind plus one.
enum : std::int32_t {
    NS_KIND_NRT = 0,
    NS_KIND_INDEX = 1,
    NS_KIND_DISCMETA = 2,
    NS_KIND_DISCINFO = 3,
    NS_KIND_EDITLIST = 4,
    NS_KIND_ALIAS = 5,
    NS_KIND_PLANNING = 6,
    NS_KIND_CUEUP = 7,
    NS_KIND_MEDIAPROFILE = 8,
    NS_KIND_TAKEINFO = 9,
    NS_KIND_CLIPINFO = 10,
    NS_KIND_LIB = 11,
};

constexpr int kNsTableEntries = 8;
constexpr int kNsPrefixSize = 32;

struct MetaNsEntry {
    std::int32_t depth;
    std::int32_t prefixLength;  // 0: the default namespace
    char prefix[kNsPrefixSize];
    std::int32_t nsId;
};

struct MetaNsTable {
    std::int32_t count;
    MetaNsEntry entries[kNsTableEntries];
};

std::int32_t metaNsParseVersionSuffix(const char* text, std::int32_t length, std::int32_t* version);
std::int32_t metaNsParseCdlVersionSuffix(const char* text, std::int32_t length, std::int32_t* version);
std::int32_t metaNsIdentifyNamespace(std::int32_t docType, const char* uri, std::int32_t length,
                                     std::int32_t* version);
std::int32_t metaNsIsMainNamespace(std::int32_t nsId, std::int32_t kind);
// Supported version (x100) of a kind; 0 for the library namespace.
std::int32_t metaNsSupportedVersion(std::int32_t kind);

std::int32_t metaNsScanXmlnsAttributes(std::int32_t docType, std::int32_t depth, const AttributeList* atts,
                                       std::int32_t count, std::int32_t* status, MetaNsTable* table,
                                       std::int32_t* docVersion);
std::int32_t metaNsScanXmlnsAttributesEx(std::int32_t docType, std::int32_t depth, const AttributeList* atts,
                                         std::int32_t count, std::int32_t* status, MetaNsTable* table,
                                         std::int32_t* docVersion, std::int32_t* libVersion);
// Entries declared at depth or deeper, newest first, stopping at the first older one.
void metaNsDropScope(MetaNsTable* table, std::int32_t depth);

std::int32_t metaNsResolvePrefix(std::int32_t attributeMode, const char* name, std::int32_t length,
                                 std::int32_t* nsId, std::int32_t* prefixLength, const MetaNsTable* table);
const char* metaNsGetLocalName(const char* name, std::int32_t length, std::int32_t* nsId,
                               std::int32_t* localLength, std::int32_t elementNsId, const MetaNsTable* table);
