/*
 * Declares the record for a media profile document and the parser that fills it. Attributes become
 * members of the same name, optional where absence must stay visible and plain where a default
 * will do. Properties describe the medium and Contents list the materials, each with its own
 * component, proxy and related files. The caller supplies the version, as parse does not take it
 * from the document.
 */
#pragma once
// The media profile of a disc: its materials with their files, proxies and related files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "core/companion/umid_text.h"
#include "core/sidecar/date_time.h"
#include "core/sidecar/nrt_meta.h"
#include "core/sidecar/positioned.h"

namespace lumbra {

struct MediaProfile {
    using Status = NonRealTimeMeta::TargetMaterialStatus;

    struct System {
        std::string systemId;
        std::string systemKind;
        std::optional<std::string> masterVersion;
    };
    struct Attached {
        std::string mediaId;
        std::string mediaKind;
        std::optional<std::string> mediaName;
    };
    struct Metadata {
        std::string type;
    };
    struct Properties {
        // Member and type share a name, so the struct keyword is needed to reach the type once the
        // member hides it. Unlike Attached, a missing System is not flagged: its strings are just
        // empty.
        Positioned<struct System> System;
        std::optional<Positioned<struct Attached>> Attached;
        std::vector<Positioned<struct Metadata>> Metadata;
    };
    // A Component or Proxy file of a material.
    struct SubEssence {
        std::optional<std::string> mediaId;
        std::optional<std::string> mediaKind;
        std::optional<std::string> mediaName;
        std::string uri;
        std::string type;
        std::optional<std::uint32_t> fileSize;
        std::optional<DateTime> date;
        std::optional<std::string> videoType;
        std::optional<std::string> videoAvgRate;
        std::optional<std::string> audioType;
        std::optional<std::string> audioAvgRate;
        std::optional<std::string> fps;
        std::optional<std::uint32_t> dur;
        std::optional<std::uint16_t> ch;
        std::optional<std::uint16_t> videoCh;
        std::optional<std::string> aspectRatio;
        // Plain, so an absent offset and a written 0 look the same.
        std::uint32_t offset = 0;
        std::optional<Umid> umid;
    };
    // A SubEssence without the video, audio and UMID fields.
    struct RelevantInfo {
        std::optional<std::string> mediaId;
        std::optional<std::string> mediaKind;
        std::optional<std::string> mediaName;
        std::string uri;
        std::string type;
        std::optional<std::uint32_t> fileSize;
        std::optional<DateTime> date;
        std::optional<std::string> fps;
        std::optional<std::uint32_t> dur;
        std::uint32_t offset = 0;
    };
    // Here fps and dur are plain, whereas SubEssence has them optional: a dur of 0 can mean either
    // absent or written as 0.
    struct Material {
        std::vector<Positioned<SubEssence>> Component;
        std::vector<Positioned<SubEssence>> Proxy;
        std::vector<Positioned<struct RelevantInfo>> RelevantInfo;
        std::string uri;
        std::optional<std::string> title;
        std::string type;
        std::optional<std::uint32_t> fileSize;
        std::optional<DateTime> date;
        std::optional<std::string> videoType;
        std::optional<std::string> videoAvgRate;
        std::optional<std::string> audioType;
        std::optional<std::string> audioAvgRate;
        std::string fps;
        std::uint32_t dur = 0;
        std::optional<std::uint16_t> ch;
        std::optional<std::uint16_t> videoCh;
        std::optional<std::string> aspectRatio;
        std::uint32_t offset = 0;
        std::optional<Umid> umid;
        std::optional<Umid> original;
        // Empty when the attribute is absent, so test it before use.
        std::optional<Status> status;
    };

    Positioned<struct Properties> Properties;
    std::vector<Positioned<Material>> Contents;
    std::string createdAt;
    std::string version;
    // Applies only when the root has no baseUri; an empty attribute replaces it with an empty
    // string. The parser stores each uri as written and does not join it with this base.
    std::string baseUri = "./";
};

// Holds no state, so one instance can parse any number of documents. parse runs isMediaProfile
// itself; calling it beforehand is useful only for choosing between document kinds.
class MediaProfileParser {
public:
    MediaProfileParser() = default;
    virtual ~MediaProfileParser() = default;

    // version: the detected version with two decimals; the document's own was rewritten.
    MediaProfile parse(const xmlDoc* doc, const std::string& version) const;
    // Fails "has root node".
    bool isMediaProfile(const xmlDoc* doc) const;
};

}  // namespace lumbra
