#pragma once
// Tests and benchmarks of the NonRealTimeMeta builder: a parse that reports what it left behind,
// stand-ins for the three descriptive handlers the root's checks need (TargetMaterial, Duration,
// CreationDate) for as long as the library has none of its own, and document makers.

#include <cstdint>
#include <cstring>
#include <string>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/xml_free_list.h"
#include "writer/xml/xml_nrt_builder.h"

namespace nrttest {

inline void readDuration(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void**) {
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (!NrtMetaBuilder::named(a, "value")) continue;
        std::uint32_t v = 0;
        for (std::int32_t k = 0; k < a.valueLength && k < 10; ++k) v = v * 10 + std::uint32_t(a.value[k] - '0');
        b.meta()->duration = v;
    }
}

inline void readTargetMaterial(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void**) {
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (NrtMetaBuilder::named(a, "umidRef") && a.valueLength == 64) {
            for (int k = 0; k < 32; ++k) {
                const char pair[3] = {a.value[2 * k], a.value[2 * k + 1], 0};
                b.meta()->targetMaterialUmidRef[k] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
            }
        } else if (NrtMetaBuilder::named(a, "status")) {
            b.meta()->targetMaterialStatus = a.valueLength == 2 && std::memcmp(a.value, "OK", 2) == 0 ? 2 : 0;
        }
    }
}

inline void readCreationDate(NrtMetaBuilder& b, std::int32_t, const AttributeList& atts, void*, void**) {
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (NrtMetaBuilder::named(a, "value")) metaChkDateTime(b.meta()->creationDate, a.value, a.valueLength);
    }
}

inline const NrtHandlerTable& standInHandlers() {
    static const NrtElementHandler duration = {nullptr, 0, true, readDuration, nullptr, nullptr};
    static const NrtElementHandler target = {nullptr, 0, true, readTargetMaterial, nullptr, nullptr};
    static const NrtElementHandler creation = {nullptr, 0, true, readCreationDate, nullptr, nullptr};
    static const NrtHandlerTable table = [] {
        NrtHandlerTable t = nrtLibraryHandlers();
        if (!t.byId[NRT_ID_DURATION]) t.byId[NRT_ID_DURATION] = &duration;
        if (!t.byId[NRT_ID_TARGET_MATERIAL]) t.byId[NRT_ID_TARGET_MATERIAL] = &target;
        if (!t.byId[NRT_ID_CREATION_DATE]) t.byId[NRT_ID_CREATION_DATE] = &creation;
        return t;
    }();
    return table;
}

inline std::uint32_t sharedPoolInUse() {
    return XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse;
}
inline std::uint32_t workBufferInUse() { return XMLFreeList::context(0).stats().bytesInUse; }

struct Parsed {
    std::int32_t result = 0;
    std::int32_t status = 0;
    std::int32_t line = 0;
    NrtMeta* meta = nullptr;
    // Pool bytes that the parse left in use beyond its record.
    std::int64_t sharedLeft = 0;
    std::int64_t workLeft = 0;
};

// Parses and, when meta is not wanted, frees the record; the pools' balance is measured with
// the record freed.
inline Parsed parse(const std::string& text, const NrtHandlerTable& handlers = standInHandlers(),
                    bool keep = false, std::int32_t limit = kNrtEntryLimit) {
    Parsed p;
    const std::uint32_t shared0 = sharedPoolInUse();
    MetaParserHandle* handle = metaCreateParserHandle();
    const std::uint32_t work0 = workBufferInUse();
    MetaErrorInfo info{};
    p.result = ParseNrtMetaWith(handlers, text.data(), static_cast<std::int32_t>(text.size()), &p.meta, limit,
                                handle, &info);
    p.status = info.status;
    p.line = info.line;
    // The parser's temporary blocks go with the next bind of the work buffer.
    XMLFreeList::context(0).releaseTemporaryBlocks();
    p.workLeft = std::int64_t(workBufferInUse()) - work0;
    metaDestroyParserHandle(handle);
    if (!keep && p.meta) {
        nrtFreeNrtMeta(p.meta);
        p.meta = nullptr;
        p.sharedLeft = std::int64_t(sharedPoolInUse()) - shared0;
    }
    return p;
}

inline const char* kUmid = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// A NonRealTimeMeta document of one element per line: line 1 the declaration, line 2 the root;
// its LTC ends on the last frame of the duration.
inline std::string document(const std::string& body, const std::string& version = ":ver.2.00",
                            const std::string& duration = "250") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta" +
           version +
           "\" xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n"
           "<TargetMaterial umidRef=\"" +
           std::string(kUmid) +
           "\" status=\"OK\"/>\n"
           "<Duration value=\"" +
           duration +
           "\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"" +
           std::to_string(std::stoul(duration) - 1) +
           "\" value=\"24090010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n" +
           body + "</NonRealTimeMeta>\n";
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A body-UMID basic table of count entries, one per frame.
inline std::string basicTable(std::int32_t count) {
    std::string s = "<BodyUmidBasicChangeTable>\n";
    for (std::int32_t i = 0; i < count; ++i)
        s += "<BodyUmidBasicChange frameCount=\"" + std::to_string(i) + "\" value=\"" + kUmid +
             "\" status=\"start\"/>\n";
    return s + "</BodyUmidBasicChangeTable>\n";
}

}  // namespace nrttest
