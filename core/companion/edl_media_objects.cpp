/*
 * Turns the top-level group of an edit list into media objects with plain frame numbers, checks
 * fades against them and derives the length of the edit. calculate comes first: it walks the group
 * and its nested switches to settle on one timecode type, creates the timecode calculator from it,
 * then lets build make one object per entry of the group's own lists. Findings go to the caller's
 * vector, and a group without a usable type ends the work before an object exists. duration then
 * reads what calculate left behind.
 */
#include "core/companion/edl_media_objects.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include "core/api/message_ids.h"
#include "core/util/assertion.h"

namespace lumbra {

using smptetimecode::Type;
using Timing = Edl::Timing;

std::string edlKindName(XmlFileType kind) {
    switch (kind) {
    case XmlFileType::ClipInfo: return "clipInfo";
    case XmlFileType::EditList: return "editList";
    case XmlFileType::TakeInfo: return "takeInfo";
    default: return "unknown";
    }
}

struct EdlMediaObjectCalculator::Context {
    std::string pathBase;
    std::string umidBase;
    const MediaProfile* mediaProfile;
    std::vector<CollectedMessage>* messages;
};

namespace {

// The count flag takes no part: a count is a rate-0 timecode.
bool sameType(const Type& a, const Type& b) { return a.rate == b.rate && a.dropFrame == b.dropFrame; }

// Numbers the four optional times from 0 to 3 for the loops below. The pointer refers into object
// and lives only as long.
const std::optional<Timing>* timings(const Edl::MediaProtoAttrs& object, std::size_t index) {
    const std::optional<Timing>* all[] = {&object.begin, &object.end, &object.clipBegin, &object.clipEnd};
    return all[index];
}

std::optional<Type> firstType(const Edl::MediaProtoAttrs& object) {
    for (std::size_t i = 0; i < 4; ++i)
        if (*timings(object, i)) return (*timings(object, i))->type;
    return std::nullopt;
}

// Compares each time that is present with the first one present. Without a time, type is empty,
// but the presence test then fails for all four and *type is not evaluated. A smpte-25 begin with
// a clipEnd of count=3fr fails, as the rates are 25 and 0.
bool consistent(const Edl::MediaProtoAttrs& object) {
    const std::optional<Type> type = firstType(object);
    for (std::size_t i = 0; i < 4; ++i)
        if (*timings(object, i) && !sameType((*timings(object, i))->type, *type)) return false;
    return true;
}

// Calls visit on every media object of the group's own lists, then of its switches, depth first;
// stops when visit returns false.
template <typename Group, typename Visit>
bool visitObjects(const Group& group, Visit& visit) {
    for (const auto& o : group.refs)
        if (!visit(o.value)) return false;
    for (const auto& o : group.videos)
        if (!visit(o.value)) return false;
    for (const auto& o : group.audios)
        if (!visit(o.value)) return false;
    for (const auto& o : group.metastreams)
        if (!visit(o.value)) return false;
    return true;
}

template <typename Visit>
bool visitPar(const Edl::ParPrototype& par, Visit& visit);

template <typename Visit>
bool visitSwitch(const Edl::SwitchPrototype& group, Visit& visit) {
    if (!visitObjects(group, visit)) return false;
    for (const auto& inner : group.pars)
        if (!visitPar(inner.value, visit)) return false;
    return true;
}

template <typename Visit>
bool visitPar(const Edl::ParPrototype& par, Visit& visit) {
    if (!visitObjects(par, visit)) return false;
    for (const auto& group : par.switches)
        if (!visitSwitch(group.value, visit)) return false;
    return true;
}

// Rate 30 with the drop flag becomes smpte-30-drop. Rate 0 needs its own test because it is a
// multiple of 24, 25 and 30 alike.
std::string typeText(const Timing& timing) {
    if (timing.type.isCount) return "count";
    const unsigned rate = timing.type.rate;
    if (rate == 0 || (rate % 24 != 0 && rate % 25 != 0 && rate % 30 != 0)) return {};
    return "smpte-" + std::to_string(rate) + (timing.type.dropFrame ? "-drop" : "");
}

}  // namespace

EdlMediaObjectCalculator::~EdlMediaObjectCalculator() = default;

void EdlMediaObjectCalculator::calculate(XmlFileType kind, const std::string& clipFolder,
                                         const std::string& mediaProfilePath,
                                         const Positioned<Edl::ParPrototype>& par,
                                         const MediaProfile* mediaProfile, std::vector<CollectedMessage>& messages) {
    m_kind = kind;
    // Clearing the calculator lets duration tell an abandoned run from a counted one: both early
    // returns below leave it null.
    m_timecodeType.reset();
    m_timecodeCalculator.reset();
    const Context context{parentFolderOf(clipFolder), parentFolderOf(mediaProfilePath), mediaProfile, &messages};
    const std::string kindName = edlKindName(kind);

    bool allConsistent = true;
    // The comparison stays within one object. Two objects of different types both pass, and the
    // second is then counted with the type found first. The visitor returns true regardless, so
    // the walk covers the whole group.
    auto checkConsistent = [&allConsistent](const Edl::MediaProtoAttrs& object) {
        allConsistent = allConsistent && consistent(object);
        return true;
    };
    visitPar(par.value, checkConsistent);
    if (!allConsistent) {
        messages.push_back({par.position, "warning", E_XMLVALIDATOR_UNSUPPORTED,
                            kindName + " different SMPTETimecodes types not currently supported"});
        return;
    }
    // An object without times leaves the type empty and the walk goes on; the first time found
    // ends it. The order is refs, videos, audios, metastreams, then switches, so a type found only
    // inside a switch can serve the objects built below.
    auto findType = [this](const Edl::MediaProtoAttrs& object) {
        m_timecodeType = firstType(object);
        return !m_timecodeType;
    };
    visitPar(par.value, findType);
    if (!m_timecodeType) {
        // Nothing to count frames in: a finding, not the end of the check.
        messages.push_back({par.position, "warning", E_XMLVALIDATOR_UNSUPPORTED,
                            kindName + " no SMPTETimecodes type available"});
        return;
    }
    m_timecodeCalculator = truv::createTimecodeCalculator(m_timecodeType->rate, m_timecodeType->dropFrame, false);

    for (const auto& ref : par.value.refs) {
        // Kept here by its own type so that the animates stay within reach after build has taken
        // it as MediaProtoAttrs. The object is built first because the fades are checked against
        // its finished range.
        const auto prototype = std::make_shared<Edl::RefObjectPrototype>(ref.value);
        m_refObjects.push_back(build(context, prototype, ref.position, "ref"));
        for (const auto& animate : prototype->animates) checkAnimate(context, m_refObjects.back(), "ref", animate);
    }
    for (const auto& video : par.value.videos)
        m_videoObjects.push_back(
            build(context, std::make_shared<Edl::VideoObjectPrototype>(video.value), video.position, "video"));
    for (const auto& audio : par.value.audios) {
        const auto prototype = std::make_shared<Edl::AudioObjectPrototype>(audio.value);
        m_audioObjects.push_back(build(context, prototype, audio.position, "audio"));
        for (const auto& animate : prototype->animates)
            checkAnimate(context, m_audioObjects.back(), "audio", animate);
    }
    for (const auto& metastream : par.value.metastreams)
        m_metastreamObjects.push_back(build(context, std::make_shared<Edl::MetastreamObjectPrototype>(metastream.value),
                                            metastream.position, "metastream"));
    if (kind == XmlFileType::TakeInfo && m_refObjects.size() < 2)
        messages.push_back({par.position, "warning", E_XMLVALIDATOR_EDL_INCONSISTENT,
                            kindName + " not enough media objects for a duration"});
}

// Converts with the calculator of the whole list, whatever rate the time was written in:
// smpte-30=00:00:01:00 gives 25 in a list that counts at 25. A time out of range is reported and
// counts as 0, so the remaining objects are still built.
std::uint32_t EdlMediaObjectCalculator::frames(const Context& context, const Timing& timing, const std::string& what,
                                               std::streampos position) {
    if (timing.type.isCount) return timing.count;
    try {
        return static_cast<std::uint32_t>(
            m_timecodeCalculator->toFrameNumber(timing.hours, timing.minutes, timing.seconds, timing.frames));
    } catch (const std::range_error&) {
        context.messages->push_back({position, "error", E_XMLVALIDATOR_EDL_INVALID,
                                     what + " not a valid timecode"});
        return 0;
    }
}

MediaObject EdlMediaObjectCalculator::build(const Context& context, std::shared_ptr<Edl::MediaProtoAttrs> prototype,
                                            std::streampos position, const std::string& element) {
    MediaObject object;
    object.position = position;
    object.prototype = std::move(prototype);
    util::assert_true(m_timecodeCalculator != nullptr, "has timecodeCalculator");
    const std::string prefix = edlKindName(m_kind) + " " + element;
    resolveMediaObject(object, context.pathBase, context.umidBase, context.mediaProfile, *context.messages, prefix);

    const Edl::MediaProtoAttrs& attrs = *object.prototype;
    const auto value = [&](const std::optional<Timing>& timing, const char* name) -> std::uint32_t {
        return timing ? frames(context, *timing, prefix + " " + name, position) : 0;
    };
    object.begin = value(attrs.begin, "begin");
    object.end = value(attrs.end, "end");
    object.clipBegin = value(attrs.clipBegin, "clipBegin");
    object.clipEnd = value(attrs.clipEnd, "clipEnd");
    bool clipEndKnown = true;
    // An absent, rejected or too early clip end is replaced by the length of the opened media.
    // Without media it becomes 0 and is marked as not known, which the derived end below depends
    // on.
    if (object.clipEnd <= object.clipBegin) {
        clipEndKnown = object.media != nullptr;
        object.clipEnd = object.media ? static_cast<std::uint32_t>(object.media->getDuration()) : 0;
    }
    // A stated end after begin is kept. Otherwise it is derived in 64 bits, so that a result above
    // UINT32_MAX is noticed: begin 0, clipBegin 10 and clipEnd 250 give 240. With clipEnd 0 the
    // subtraction wraps, and comparing clipEnd with clipBegin rejects it.
    if (object.end <= object.begin) {
        // Without a usable clip end the length is not known; a wrapped difference would pass for one.
        const std::uint64_t end = std::uint64_t(object.begin) + object.clipEnd - object.clipBegin;
        object.endKnown = clipEndKnown && object.clipEnd >= object.clipBegin && end <= UINT32_MAX;
        object.end = object.endKnown ? static_cast<std::uint32_t>(end) : 0;
    }
    return object;
}

// Needs the calculator, so it may only be called after calculate has found a type. Two-digit
// fields take 11 characters and the terminator.
std::string EdlMediaObjectCalculator::timecodeText(std::uint32_t count) const {
    const truv::TimecodeFields fields = m_timecodeCalculator->split(m_timecodeCalculator->toTimecode(count));
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", unsigned(fields.hours), unsigned(fields.minutes),
                  unsigned(fields.seconds), unsigned(fields.frames));
    return text;
}

// A fade must have the list's own timecode type, because the same calculator counts its times.
// Both ends are compared before leaving, so a fade can give two type messages, and the range is
// then not tested.
void EdlMediaObjectCalculator::checkAnimate(const Context& context, const MediaObject& object,
                                            const std::string& element, const Positioned<Edl::AnimateType>& animate) {
    const std::string prefix = edlKindName(m_kind) + " " + element + " animate";
    const auto report = [&](const std::string& text) {
        context.messages->push_back({animate.position, "error", E_XMLVALIDATOR_EDL_INCONSISTENT, text});
    };
    const auto typeReport = [&](const std::string& which, const Timing& timing) {
        report(prefix + " " + which + " smpte-type different. " + which + " smpte-type: '" + typeText(timing) + "'");
    };
    const std::string range =
        "begin: '" + timecodeText(object.begin) + "' end: '" + timecodeText(object.end) + "'";
    const auto rangeReport = [&](const std::string& which, std::uint32_t at) {
        report(prefix + " " + which + " not in output duration. animate " + which + ": '" + timecodeText(at) + "' " +
               element + " " + range);
    };
    const bool beginMatches = sameType(animate.value.begin.type, *m_timecodeType);
    const bool endMatches = sameType(animate.value.end.type, *m_timecodeType);
    if (!beginMatches) typeReport("begin", animate.value.begin);
    if (!endMatches) typeReport("end", animate.value.end);
    if (!beginMatches || !endMatches) return;
    const std::uint32_t b = frames(context, animate.value.begin, prefix + " begin", animate.position);
    // The range is half open: in an object from 0 to 30 a fade may begin at 29 but not at 30, and
    // may end at 30 but not at 0.
    if (!(object.begin <= b && b < object.end)) rangeReport("begin", b);
    const std::uint32_t e = frames(context, animate.value.end, prefix + " end", animate.position);
    if (!(object.begin < e && e <= object.end)) rangeReport("end", e);
}

std::optional<std::uint32_t> EdlMediaObjectCalculator::duration() const {
    // Without a timecode type no frame was counted: the length is unknown, not 0.
    if (!m_timecodeCalculator) return std::nullopt;
    // The edit lasts until the latest end in the group's own lists. One unknown end makes the
    // whole length unknown, since that object might be the longest.
    if (m_kind == XmlFileType::EditList) {
        std::uint32_t longest = 0;
        for (const auto* list : {&m_videoObjects, &m_audioObjects, &m_metastreamObjects, &m_refObjects})
            for (const MediaObject& object : *list) {
                if (!object.endKnown) return std::nullopt;
                longest = std::max(longest, object.end);
            }
        return longest;
    }
    if (m_kind == XmlFileType::TakeInfo) {
        if (m_refObjects.size() < 2) return std::nullopt;
        // The last ref counts if the list states its clip end and its clip begins at 0; otherwise
        // the one before it is tried on the same terms. Refs beginning at 0 and 900 with clip ends
        // 900 and 300 give 900 + 300 = 1200.
        const MediaObject* chosen = &m_refObjects.back();
        // The prototype is asked rather than the object, because build may have put the media
        // length into clipEnd.
        if (!chosen->prototype->clipEnd || chosen->clipBegin != 0) chosen = &m_refObjects[m_refObjects.size() - 2];
        if (chosen->prototype->clipEnd && chosen->clipBegin == 0) return chosen->begin + chosen->clipEnd;
        return 0;
    }
    return 0;
}

}  // namespace lumbra
