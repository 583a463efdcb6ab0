/*
 * Turns an edit-list style document into an Edl. EdlParser picks the document kind from the root's
 * namespace and gives it to an ElementReader, which descends from the root through head and body
 * into nested par and switch groups and their media objects. Each level fills its own record by
 * value and returns it, and the parent stores it together with the child's position. The kind
 * matters in one place only, the default sound level.
 */
#include "core/sidecar/edl.h"

#include <map>
#include "core/sidecar/element_reading.h"
#include "core/sidecar/value_parsers.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using namespace reading;
using E = Edl;

// Doubles as the list of accepted namespaces: one that is not a key here makes EdlParser::parse
// fail. The local static is built on first use.
const std::map<std::string, XmlFileType>& edlNamespaceKinds() {
    static const std::map<std::string, XmlFileType> kinds = {
        {"urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo", XmlFileType::ClipInfo},
        {"urn:schemas-lumbraMedia:edl:ver.2.10:editList", XmlFileType::EditList},
        {"urn:schemas-lumbraMedia:edl:ver.2.10:takeInfo", XmlFileType::TakeInfo},
    };
    return kinds;
}

const std::map<std::string, E::CalcMode>& calcModeValues() {
    static const std::map<std::string, E::CalcMode> values = {
        {"discrete", E::CalcMode::discrete},
        {"linear", E::CalcMode::linear},
    };
    return values;
}

// The match is exact and case-sensitive, so "linear" is accepted while "Linear" or an empty text
// fails. The end test must come before found is dereferenced.
E::CalcMode parseCalcMode(const std::string& text) {
    const auto found = calcModeValues().find(text);
    util::assert_true(found != calcModeValues().end(), "valid enum value");
    return found->second;
}

E::Timing timing(const std::string& text) { return smptetimecode::parse(text); }

// Reads the element's children, then its attributes, into one record.
class ElementReader {
public:
    // The kind is fixed for the whole read; the methods that are not static need it, directly or
    // through the media objects below them.
    explicit ElementReader(XmlFileType kind) : m_kind(kind) {}

    // The entry point, called with the root element. A repeated head or body replaces the one
    // before it, and the root's umid is the only attribute read here.
    E::SmilPrototype smil(const xmlNode* node) const {
        E::SmilPrototype smil;
        forEachElement(node, [&](const xmlNode* child) {
            if (hasLocalName(child, "head")) smil.head = positioned(child, head(child));
            else if (hasLocalName(child, "body")) smil.body = positioned(child, body(child));
        });
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "umid") smil.umid = parseBasicUmid(value);
        });
        return smil;
    }

private:
    E::HeadPrototype head(const xmlNode* node) const {
        E::HeadPrototype head;
        // The two buffers hold one value each, so the last occurrence counts, while meta and
        // metadata elements accumulate in document order.
        forEachElement(node, [&](const xmlNode* child) {
            if (hasLocalName(child, "trackBuffer"))
                head.trackBuffer = positioned(child, buffer(child));
            else if (hasLocalName(child, "initialBuffer"))
                head.initialBuffer = positioned(child, buffer(child));
            else if (hasLocalName(child, "meta"))
                head.meta.push_back(positioned(child, meta(child)));
            else if (hasLocalName(child, "metadata"))
                head.metadata.push_back(positioned(child, metadata(child)));
        });
        return head;
    }

    static E::BufferPrototype buffer(const xmlNode* node) {
        E::BufferPrototype buffer;
        // An attribute that is missing leaves the default of the BufferPrototype field.
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "video") buffer.video = parseUint32(value);
            else if (name == "audio") buffer.audio = parseUint32(value);
        });
        return buffer;
    }

    static E::MetaPrototype meta(const xmlNode* node) {
        E::MetaPrototype meta;
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "name") meta.name = value;
            else if (name == "content") meta.content = value;
        });
        return meta;
    }

    static E::MetadataPrototype metadata(const xmlNode* node) {
        E::MetadataPrototype metadata;
        forEachElement(node, [&](const xmlNode* child) {
            // Returning from the callback skips just this child; the walk goes on with the next
            // one.
            if (!hasLocalName(child, "ref")) return;
            E::MetadataRef ref;
            forEachAttribute(child, [&](const std::string& name, const std::string& value) {
                if (name == "src") ref.src = value;
                else if (name == "type") ref.type = value;
            });
            // ref is local to this callback and its attributes have all been read, so it can be
            // moved into the list.
            metadata.refs.push_back(positioned(child, std::move(ref)));
        });
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "type") metadata.type = value;
        });
        return metadata;
    }

    E::BodyPrototype body(const xmlNode* node) const {
        E::BodyPrototype body;
        // The body keeps a single par, the last one found; media objects placed directly under
        // body are not read.
        forEachElement(node, [&](const xmlNode* child) {
            if (hasLocalName(child, "par")) body.par = positioned(child, par(child));
        });
        return body;
    }

    // The media objects a par or switch holds; false when the child is none of them.
    template <typename Group>
    bool mediaObject(const xmlNode* child, Group& group) const {
        // Works for both group types because each has the lists refs, videos, audios and
        // metastreams. Adding a media type here makes it readable in par and switch at once.
        if (hasLocalName(child, "ref")) group.refs.push_back(positioned(child, ref(child)));
        else if (hasLocalName(child, "video")) group.videos.push_back(positioned(child, video(child)));
        else if (hasLocalName(child, "audio")) group.audios.push_back(positioned(child, audio(child)));
        else if (hasLocalName(child, "metastream"))
            group.metastreams.push_back(positioned(child, metastream(child)));
        else return false;
        // Reached only when the child has been stored, which tells the caller not to test it for a
        // nested group.
        return true;
    }

    // Groups nest only as deep as the XML parser admits elements, so recursion is bounded.
    E::ParPrototype par(const xmlNode* node) const {
        E::ParPrototype par;
        forEachElement(node, [&](const xmlNode* child) {
            // The child is tried as a media object first, and only if that fails as a switch. A
            // par directly inside a par matches neither and is ignored; it is read only when a
            // switch lies between them.
            if (!mediaObject(child, par) && hasLocalName(child, "switch"))
                par.switches.push_back(positioned(child, switchGroup(child)));
        });
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "systemComponent") par.systemComponent = value;
        });
        return par;
    }

    // The counterpart of par: the two call each other, so par, switch, par and so on can alternate
    // to any depth the document has. A switch directly inside a switch is ignored, and no
    // attributes are read from a switch.
    E::SwitchPrototype switchGroup(const xmlNode* node) const {
        E::SwitchPrototype group;
        forEachElement(node, [&](const xmlNode* child) {
            if (!mediaObject(child, group) && hasLocalName(child, "par"))
                group.pars.push_back(positioned(child, par(child)));
        });
        return group;
    }

    // The fallback for the attributes the four media types share. Callers test their own names
    // first and pass on the rest, so a name unknown to both is dropped here. type is missing from
    // this list because each media reader handles it itself.
    static void common(const std::string& name, const std::string& value, E::MediaProtoAttrs& attrs) {
        if (name == "src") attrs.src = value;
        else if (name == "systemComponent") attrs.systemComponent = value;
        else if (name == "clipBegin") attrs.clipBegin = timing(value);
        else if (name == "clipEnd") attrs.clipEnd = timing(value);
        else if (name == "begin") attrs.begin = timing(value);
        else if (name == "end") attrs.end = timing(value);
        else if (name == "header") attrs.header = parseUint32(value);
        else if (name == "id") attrs.id = value;
        else if (name == "title") attrs.title = value;
        else if (name == "alt") attrs.alt = value;
    }

    // ClipInfo documents get no default, so a missing soundLevel stays visible as an empty
    // optional; EditList and TakeInfo get "100%".
    std::optional<std::string> defaultSoundLevel() const {
        if (m_kind == XmlFileType::ClipInfo) return std::nullopt;
        return std::string("100%");
    }

    // Used for ref and audio, the two media types whose child elements are read; the result is
    // empty when there are no animate children.
    static std::vector<Positioned<E::AnimateType>> animates(const xmlNode* node) {
        std::vector<Positioned<E::AnimateType>> list;
        forEachElement(node, [&](const xmlNode* child) {
            if (hasLocalName(child, "animate")) list.push_back(positioned(child, animate(child)));
        });
        return list;
    }

    static E::AnimateType animate(const xmlNode* node) {
        E::AnimateType animate;
        // begin and end are read here rather than through common, as an animate has none of the
        // other shared attributes.
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "attributeName") animate.attributeName = value;
            else if (name == "from") animate.from = value;
            else if (name == "to") animate.to = value;
            else if (name == "begin") animate.begin = timing(value);
            else if (name == "end") animate.end = timing(value);
            else if (name == "calcMode") animate.calcMode = parseCalcMode(value);
        });
        return animate;
    }

    E::RefObjectPrototype ref(const xmlNode* node) const {
        E::RefObjectPrototype ref;
        // Must come before the attributes so that an explicit value wins. In an edit list,
        // soundLevel="50%" gives "50%" and a missing attribute gives "100%"; in a clipInfo
        // document the missing one stays empty.
        ref.soundLevel = defaultSoundLevel();
        ref.animates = animates(node);
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "type") ref.type = value;
            else if (name == "soundLevel") ref.soundLevel = value;
            else common(name, value, ref);
        });
        return ref;
    }

    static E::VideoObjectPrototype video(const xmlNode* node) {
        E::VideoObjectPrototype video;
        // The four names for decoding are specific to video: decBegin and decEnd are timecodes,
        // preDecDur and postDecDur unsigned numbers. Everything else but type and aspectRatio goes
        // to common.
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "type") video.type = value;
            else if (name == "aspectRatio") video.aspectRatio = value;
            else if (name == "decBegin") video.decBegin = timing(value);
            else if (name == "decEnd") video.decEnd = timing(value);
            else if (name == "preDecDur") video.preDecDur = parseUint32(value);
            else if (name == "postDecDur") video.postDecDur = parseUint32(value);
            else common(name, value, video);
        });
        return video;
    }

    E::AudioObjectPrototype audio(const xmlNode* node) const {
        E::AudioObjectPrototype audio;
        // Same order as in ref: default first, then animates, then the attributes that may
        // override the default.
        audio.soundLevel = defaultSoundLevel();
        audio.animates = animates(node);
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "type") audio.type = value;
            else if (name == "trackSrc") audio.trackSrc = value;
            else if (name == "trackDst") audio.trackDst = value;
            else if (name == "soundLevel") audio.soundLevel = value;
            else common(name, value, audio);
        });
        return audio;
    }

    // Needs no document kind, since a metastream has no sound level, and can therefore be static
    // like video.
    static E::MetastreamObjectPrototype metastream(const xmlNode* node) {
        E::MetastreamObjectPrototype metastream;
        forEachAttribute(node, [&](const std::string& name, const std::string& value) {
            if (name == "type") metastream.type = value;
            else common(name, value, metastream);
        });
        return metastream;
    }

    XmlFileType m_kind;
};

}  // namespace

Edl EdlParser::parse(const xmlDoc* document) {
    // A null document is treated like one without a root: both fail the check that follows.
    const xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
    util::assert_true(root != nullptr, "has root node");
    const auto found = edlNamespaceKinds().find(namespaceOf(root));
    // Has to pass before found->second is read, as an unknown namespace leaves found at the end of
    // the map. A root without any namespace is refused as well.
    util::assert_true(root->ns != nullptr && found != edlNamespaceKinds().end(), "is edl");
    // Set after both checks and before the tree is read, because the reader takes the kind in its
    // constructor. The same value goes into edl.kind, so the result can be used without the
    // parser.
    m_kind = found->second;
    Edl edl;
    edl.kind = m_kind;
    edl.smil = positioned(root, ElementReader(m_kind).smil(root));
    return edl;
}

}  // namespace lumbra
