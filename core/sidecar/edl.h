/*
 * Models an XML edit list as nested plain structs and declares the parser that fills them. The
 * tree runs from smil through an optional head and a body to one par, whose media lists and
 * switches can hold further pars. Elements sit in Positioned wrappers, so a value can be traced
 * back to its place in the source. Optional members keep an absent attribute apart from an empty
 * or zero one.
 */
#pragma once
// SMIL edit lists in their three variants (clip information, edit list, take information),
// read into one record that mirrors the shared vocabulary.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "core/companion/umid_text.h"
#include "core/sidecar/positioned.h"
#include "core/sidecar/smpte_timecode.h"
#include "core/sidecar/xml_file_type.h"

namespace lumbra {

struct Edl {
    using Timing = smptetimecode::Timecode;

    // Linear is the mode an animate gets by default. Other words, such as "cubic", make the parse
    // throw instead of falling back to it.
    enum class CalcMode { discrete = 0, linear = 1 };

    struct BufferPrototype {
        std::uint32_t video = 0;
        std::uint32_t audio = 0;
    };
    struct MetaPrototype {
        std::string name;
        std::string content;
    };
    struct MetadataRef {
        std::string src;
        std::string type;
    };
    struct MetadataPrototype {
        std::vector<Positioned<MetadataRef>> refs;
        std::optional<std::string> type;
    };
    struct HeadPrototype {
        std::optional<Positioned<BufferPrototype>> trackBuffer;
        std::optional<Positioned<BufferPrototype>> initialBuffer;
        std::vector<Positioned<MetaPrototype>> meta;
        std::vector<Positioned<MetadataPrototype>> metadata;
    };
    struct AnimateType {
        std::string attributeName;
        std::optional<std::string> from;
        std::string to;
        Timing begin;
        Timing end;
        CalcMode calcMode = CalcMode::linear;
    };

    // The virtual destructor would suppress the implicit moves, and declaring moves would delete
    // the copies, so all of them are spelled out. Without the moves, a growing vector of media
    // records would copy their strings.
    struct MediaProtoAttrs {
        MediaProtoAttrs() = default;
        MediaProtoAttrs(const MediaProtoAttrs&) = default;
        MediaProtoAttrs(MediaProtoAttrs&&) = default;
        MediaProtoAttrs& operator=(const MediaProtoAttrs&) = default;
        MediaProtoAttrs& operator=(MediaProtoAttrs&&) = default;
        virtual ~MediaProtoAttrs() = default;

        std::string src;
        std::optional<std::string> systemComponent;
        // Every timing carries its own type, so units may differ within one element: a clipBegin
        // in 30 drop-frame timecode can stand beside a clipEnd given as the count 120.
        std::optional<Timing> clipBegin;
        std::optional<Timing> clipEnd;
        std::optional<Timing> begin;
        std::optional<Timing> end;
        std::optional<std::uint32_t> header;
        std::optional<std::string> id;
        std::optional<std::string> title;
        std::optional<std::string> alt;
    };
    struct RefObjectPrototype : MediaProtoAttrs {
        std::vector<Positioned<AnimateType>> animates;
        std::optional<std::string> type;
        std::optional<std::string> soundLevel;
    };
    struct VideoObjectPrototype : MediaProtoAttrs {
        std::optional<std::string> type;
        std::optional<std::string> aspectRatio;
        std::optional<Timing> decBegin;
        std::optional<Timing> decEnd;
        std::optional<std::uint32_t> preDecDur;
        std::optional<std::uint32_t> postDecDur;
    };
    struct AudioObjectPrototype : MediaProtoAttrs {
        std::vector<Positioned<AnimateType>> animates;
        std::optional<std::string> type;
        std::optional<std::string> trackSrc;
        std::optional<std::string> trackDst;
        std::optional<std::string> soundLevel;
    };
    struct MetastreamObjectPrototype : MediaProtoAttrs {
        std::optional<std::string> type;
    };

    // Par and switch contain each other. The forward declaration suffices because a vector may
    // name an element type that is still incomplete; a direct or optional member would need the
    // full type here.
    struct SwitchPrototype;
    struct ParPrototype {
        std::vector<Positioned<RefObjectPrototype>> refs;
        std::vector<Positioned<VideoObjectPrototype>> videos;
        std::vector<Positioned<AudioObjectPrototype>> audios;
        std::vector<Positioned<MetastreamObjectPrototype>> metastreams;
        std::vector<Positioned<SwitchPrototype>> switches;
        std::optional<std::string> systemComponent;
    };
    struct SwitchPrototype {
        std::vector<Positioned<RefObjectPrototype>> refs;
        std::vector<Positioned<VideoObjectPrototype>> videos;
        std::vector<Positioned<AudioObjectPrototype>> audios;
        std::vector<Positioned<MetastreamObjectPrototype>> metastreams;
        std::vector<Positioned<ParPrototype>> pars;
    };
    struct BodyPrototype {
        // Not optional: an empty body still yields a default par with empty lists and position 0.
        Positioned<ParPrototype> par;
    };
    struct SmilPrototype {
        std::optional<Positioned<HeadPrototype>> head;
        Positioned<BodyPrototype> body;
        std::optional<Umid> umid;
    };

    XmlFileType kind = XmlFileType::None;
    Positioned<SmilPrototype> smil;
};

// Unreadable input ends in an exception, not in a partly filled Edl.
class EdlParser {
public:
    EdlParser() = default;
    virtual ~EdlParser() = default;

    // One parse at a time per parser: the kind is remembered while it runs.
    Edl parse(const xmlDoc* document);

private:
    XmlFileType m_kind = XmlFileType::None;
};

}  // namespace lumbra
