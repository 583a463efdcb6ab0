/*
 * Fills the audio, video, sub stream and recording mode parts of the NrtMeta record while an XML
 * document is parsed. An open callback reads an element's attributes into a record and passes one
 * on through *record; a close callback, where there is one, checks child counts or drops what was
 * marked invalid. Counters, marks and the stop state live in the shared NrtMetaBuilder, so an
 * element must be marked before its close asks invalid(). The constant handlers at the end tie the
 * callbacks to their child lists, and one function enters them in the handler table.
 */
#include <cstring>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_nrt_keys.h"
#include "writer/xml/xml_nrt_elements.h"
#include "writer/xml/xml_nrt_values.h"

using nrtelem::readAttributes;
using nrtelem::zeros;

namespace {
// A code of a value list; an unknown text raises META_E_INVLD_VALUE (META_E_NEWER in a newer document) and, when asked, marks.
template <class Lookup>
std::uint32_t code(NrtMetaBuilder& b, const NrtAttribute& a, Lookup lookup, std::int32_t markId) {
    // A lookup result of 0 stands for an unknown text and is still returned, so the caller's field
    // becomes 0. A markId of 0 means report without marking.
    std::int32_t v = lookup(a.value, a.valueLength);
    if (v == 0) {
        b.reportOrNewer(META_E_INVLD_VALUE);
        if (markId) b.mark(markId);
    }
    return static_cast<std::uint32_t>(v);
}

// clipBegin: zeros keep 0; a bad number raises META_E_INVLD_VALUE and gives FFFFFFFFh.
bool clipBegin(NrtMetaBuilder& b, const NrtAttribute& a, std::uint32_t* out) {
    // Leaves *out as it was. False comes back only for a bad number, such as 4294967296 or 12x,
    // and lets the caller decide whether to mark the element.
    if (zeros(a)) return true;
    std::uint64_t v = 0;
    if (nrtParseDecimal(a.value, a.valueLength, 0, 0xFFFFFFFFu, &v) != NrtNumber::Ok) {
        b.report(META_E_INVLD_VALUE);
        *out = 0xFFFFFFFFu;
        return false;
    }
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Yields the one-based place in the list, which keeps 0 free for an unknown text: frameRec gives
// 3. The length test stops a mere prefix such as frame from matching and means t needs no
// terminator.
std::int32_t recordingModeType(const char* t, std::int32_t n) {
    static constexpr const char* kTypes[] = {"normal", "intervalRec", "frameRec", "slowAndQuickMotion", "speedRamp"};
    for (std::int32_t i = 0; i < 5; ++i)
        if (std::strlen(kTypes[i]) == static_cast<std::size_t>(n) && std::memcmp(kTypes[i], t, n) == 0) return i + 1;
    return 0;
}

// A number that fails to parse leaves numOfChannel unchanged and is reported without a mark; only
// an absent attribute marks here. closeAudioFormat later compares the stored number with the ports
// found.
void openAudioFormat(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* af = static_cast<AudioFormat*>(*record);
    if (!af) return;
    bool present = false;
    readAttributes(b, atts, NS_NRT, {"numOfChannel"}, [&](int, const NrtAttribute& a) {
        present = true;
        std::uint64_t v = 0;
        NrtNumber r = nrtParseDecimal(a.value, a.valueLength, 0, 0xFFFFFFFFu, &v);
        if (r == NrtNumber::Ok)
            af->numOfChannel = static_cast<std::uint32_t>(v);
        else if (r == NrtNumber::Trailing)
            b.report(META_E_INVLD_VALUE);
        else
            b.reportOrNewer(META_E_INVLD_VALUE);
    });
    if (!present && !b.stopped()) {
        b.reportMissing();
        b.mark(id);
    }
}

// The counter includes ports beyond the array, which openAudioRecPort skipped. No port at all, or
// a total other than numOfChannel, marks the format, and the last line frees it. The capacity is
// looked at only when both agree, so cutting numOfChannel cannot upset the comparison.
void closeAudioFormat(NrtMetaBuilder& b, std::int32_t id, void* record) {
    auto* af = static_cast<AudioFormat*>(record);
    const std::int32_t ports = b.counter(NRT_ID_AUDIO_REC_PORT);
    if (ports == 0) {
        b.reportOrNewer(META_E_INVLD_ELM_N);
        b.mark(id);
    } else if (static_cast<std::uint32_t>(ports) != af->numOfChannel) {
        b.reportKeepingNewer(META_E_INVLD_ELM_N);
        b.mark(id);
    } else if (ports > kNrtAudioPorts) {
        af->numOfChannel = kNrtAudioPorts;
        // 65 ports or more count as a wrong number of elements, fewer as an equipment limit, which
        // version class 2 reports and other classes only warn about. This branch marks nothing, so
        // the format can stay with its first kNrtAudioPorts ports.
        if (ports >= 65)
            b.reportOrNewer(META_E_INVLD_ELM_N);
        else if (b.versionClass() == 2)
            b.reportOrNewer(META_E_EQUIP_LMT_DATA);
        else
            b.warn(META_E_EQUIP_LMT_DATA);
    }
    if (b.invalid(id)) nrtFreeAudioFormat(b.meta());
}

void openAudioRecPort(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* af = static_cast<AudioFormat*>(parent);
    // The counter does not yet include this element, so it serves as the zero-based slot in ports.
    // Elements past the array are skipped unread; closeAudioFormat judges the total.
    const std::int32_t index = b.counter(id);
    if (!af || index >= kNrtAudioPorts) return;
    AudioRecPort& port = af->ports[index];
    // Resets the slot so that an absent attribute does not show a value from an earlier
    // AudioFormat.
    port = AudioRecPort{};
    bool seen[3] = {};
    readAttributes(b, atts, NS_NRT, {"port", "audioCodec", "trackDst", "samplingRate"},
                   [&](int which, const NrtAttribute& a) {
                       if (which < 3) seen[which] = true;
                       switch (which) {
                       case 0:
                           // UNKNOWN bypasses the lookup: it is stored as 9 with a warning and no
                           // mark, where an unlisted text would store 0 and mark the port.
                           if (a.valueLength == 7 && std::memcmp(a.value, "UNKNOWN", 7) == 0) {
                               port.port = 9;
                               b.warn(META_E_EQUIP_LMT_DATA);
                           } else {
                               port.port = code(b, a, metaStrToAudioRecPort, id);
                           }
                           break;
                       case 1: port.audioCodec = code(b, a, metaStrToAudioCodec, id); break;
                       case 2: port.trackDst = code(b, a, metaStrToAudioCh, id); break;
                       default: port.samplingRate = code(b, a, metaStrToSamplingRate, id); break;
                       }
                   });
    // After a stop some attributes may not have been read, so an unset flag would not prove one
    // missing.
    if (b.stopped()) return;
    if (!seen[0] || !seen[1] || !seen[2]) {
        b.reportMissing();
        b.mark(id);
    }
    *record = &port;
}

// Accepts an element with numOfChannel alone or with no attributes. A single other attribute
// clears readable and marks the format, so closeVideoFormat frees it even if its children were
// fine.
void openVideoFormat(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    if (!*record) return;
    bool readable = true;
    for (std::int32_t i = 0; i < atts.getLength(); ++i) {
        NrtAttribute a{};
        if (!b.attribute(atts, i, &a)) return;
        if (!a.declaration && NrtMetaBuilder::named(a, "numOfChannel")) {
            std::uint64_t ignored = 0;
            nrtParseDecimal(a.value, a.valueLength, 0, 0xFFFFFFFFu, &ignored);
            continue;
        }
        // Only numOfChannel belongs here: even a namespace declaration makes the element unreadable.
        readable = false;
        b.otherAttribute(a);
    }
    if (!readable) {
        b.reportMissing();
        b.mark(id);
    }
}

// Without a VideoFrame the format is marked and freed. Surplus VideoRecPort elements cost only a
// warning, because openVideoRecPort skips those after the second.
void closeVideoFormat(NrtMetaBuilder& b, std::int32_t id, void*) {
    if (b.counter(NRT_ID_VIDEO_FRAME) == 0) {
        b.reportKeepingNewer(META_E_INVLD_ELM_N);
        b.mark(id);
    } else if (b.counter(NRT_ID_VIDEO_REC_PORT) > 2) {
        b.warn(META_E_EQUIP_LMT_DATA);
    }
    if (b.invalid(id)) nrtFreeVideoFormat(b.meta());
}

void openVideoRecPort(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* vf = static_cast<VideoFormat*>(parent);
    if (!vf || b.counter(id) >= 2) return;
    VideoRecPort* port = nullptr;
    if (nrtAllocVideoRecPort(&vf->videoRecPort, &port) != META_OK) {
        b.reportMissing();
        return;
    }
    bool hasPort = false;
    readAttributes(b, atts, NS_NRT, {"port", "trackDst", "angle"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            hasPort = true;
            port->port = static_cast<std::uint32_t>(metaStrToVideoRecPort(a.value, a.valueLength));
            // An unlisted port name is treated as an equipment limit and not as an invalid value,
            // hence no call of code(). The element is marked, but this callback leaves it in the
            // list with port 0.
            if (port->port == 0) {
                if (b.versionClass() == 2)
                    b.reportOrNewer(META_E_EQUIP_LMT_DATA);
                else
                    b.warn(META_E_EQUIP_LMT_DATA);
                b.mark(id);
            }
        } else if (which == 1) {
            port->trackDst = code(b, a, metaStrToAudioCh, id);
        } else if (!nrtelem::copyText(port->angle, 16, a)) {
            port->angle[0] = 0;
        }
    });
    if (b.stopped()) return;
    if (!hasPort) {
        // The port was linked in before its attributes were read and is the last entry, hence size
        // - 1: with two ports, index 1 goes. *record is not set because the block is gone.
        metaLLDelete(&vf->videoRecPort, metaLLGetSize(&vf->videoRecPort) - 1, xmlMemFree);
        b.reportMissing();
        return;
    }
    *record = port;
}

// Splits off the scan letter: 59.94i gives text 59.94, scan 1 and kind 1; variable gives scan 0
// and kind 2; a bare p gives an empty text with scan 2. A plain 25 has no letter and is reported.
// False means out of memory; a rejected value returns true and keeps the former captureFps.
bool captureFps(NrtMetaBuilder& b, VideoFormat* vf, const NrtAttribute& a) {
    char number[kNrtRateNumberMax + 1];
    const char last = a.valueLength > 0 ? a.value[a.valueLength - 1] : 0;
    const bool variable = a.valueLength == 8 && std::memcmp(a.value, "variable", 8) == 0;
    const std::uint32_t scan = last == 'i' ? 1 : last == 'p' ? 2 : 0;
    // An empty value makes the third argument -1, which nrtChkRateText refuses before it reads the
    // text.
    if (!nrtChkRateText(a.value, a.valueLength, a.valueLength - 1, number) || (scan == 0 && !variable)) {
        b.report(META_E_INVLD_VALUE);
        return true;
    }
    auto* block = static_cast<CaptureFps*>(metaAllocZero(sizeof(CaptureFps)));
    if (!block) {
        nrtelem::outOfMemory(b);
        return false;
    }
    std::memcpy(block->text, number, std::strlen(number) + 1);
    block->scanSuffix = variable ? 0 : scan;
    block->kind = variable ? 2 : 1;
    // The old block goes only once its successor is complete, so a failed allocation leaves the
    // former value in place.
    if (vf->captureFps) xmlMemFree(vf->captureFps);
    vf->captureFps = block;
    return true;
}

// Takes a rate without scan letter: 50 is copied to recFps with kind 1, while 50p is reported.
// nrtChkRateText accepts a bare i or p with an empty result, so the empty number is tested as
// well.
bool recFps(NrtMetaBuilder& b, VideoFormat* vf, const NrtAttribute& a) {
    char number[kNrtRateNumberMax + 1];
    if (!nrtChkRateText(a.value, a.valueLength, a.valueLength, number) || !number[0]) {
        b.report(META_E_INVLD_VALUE);
        return true;
    }
    if (std::strcmp(number, "variable") == 0) {
        vf->recFpsKind = 2;
        return true;
    }
    char* copy = nrtelem::poolCopy(b, number, static_cast<std::int32_t>(std::strlen(number)));
    if (!copy) return false;
    if (vf->recFps) xmlMemFree(vf->recFps);
    vf->recFps = copy;
    vf->recFpsKind = 1;
    return true;
}

// The frame has no record of its own: its attributes go straight into the parent VideoFormat,
// which is also passed on as the record.
void openVideoFrame(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* vf = static_cast<VideoFormat*>(parent);
    if (!vf || b.counter(id) >= 1) return;
    bool codec = false, fps = false;
    readAttributes(b, atts, NS_NRT, {"videoCodec", "formatFps", "captureFps", "recFps", "clipBegin"},
                   [&](int which, const NrtAttribute& a) {
                       switch (which) {
                       // The flags are set before the lookup and so record presence, not validity:
                       // code() reports an unknown codec, and it is not reported as missing too.
                       // The result of clipBegin is ignored, so a bad one does not mark the frame.
                       case 0: codec = true; vf->videoCodec = code(b, a, metaStrToVideoCodec, id); break;
                       case 1: fps = true; vf->formatFps = code(b, a, metaStrToFps, id); break;
                       case 2: captureFps(b, vf, a); break;
                       case 3: recFps(b, vf, a); break;
                       default: clipBegin(b, a, &vf->reserved); break;  // the frame part's clip begin
                       }
                   });
    if (b.stopped()) return;
    if (!codec || !fps) {
        // A standing META_E_NEWER of a newer document stays.
        if (!(b.versionClass() == 2 && b.status() == 245)) b.reportMissing();
        b.mark(id);
    }
    *record = vf;
}

// The two inner blocks must go first, as they can be reached only through the layout.
void freeLayout(VideoLayout* l) {
    if (!l) return;
    if (l->pullDownSetting) xmlMemFree(l->pullDownSetting);
    if (l->pixelAspect) xmlMemFree(l->pixelAspect);
    xmlMemFree(l);
}

// Leaves *out unchanged on failure. 65535 is the largest value taken; 65536 goes to reportOrNewer,
// 1080p to report.
void number16(NrtMetaBuilder& b, const NrtAttribute& a, std::uint16_t* out) {
    std::uint64_t v = 0;
    NrtNumber r = nrtParseDecimal(a.value, a.valueLength, 0, 65535, &v);
    if (r == NrtNumber::Ok)
        *out = static_cast<std::uint16_t>(v);
    else if (r == NrtNumber::Trailing)
        b.report(META_E_INVLD_VALUE);
    else
        b.reportOrNewer(META_E_INVLD_VALUE);
}

void openVideoLayout(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* vf = static_cast<VideoFormat*>(parent);
    if (!vf || b.counter(id) >= 1) return;
    VideoLayout* l = nullptr;
    if (nrtAllocVideoLayout(&l) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    // A second VideoFormat's layout replaces the first one's.
    freeLayout(vf->videoLayout);
    vf->videoLayout = l;
    bool pixel = false, lines = false;
    readAttributes(b, atts, NS_NRT, {"pixel", "numOfVerticalLine", "aspectRatio", "flip", "pixelAspect"},
                   [&](int which, const NrtAttribute& a) {
                       switch (which) {
                       case 0: pixel = true; number16(b, a, &l->pixel); break;
                       case 1: lines = true; number16(b, a, &l->numOfVerticalLine); break;
                       // With a mark id of 0, an unknown aspectRatio or flip is reported and
                       // stored as 0 while the layout stays unmarked.
                       case 2: l->aspectRatio = code(b, a, metaStrToAspectRatio, 0); break;
                       case 3: l->flip = code(b, a, metaStrToFlip, 0); break;
                       default:
                           if (a.valueLength >= 32) {
                               b.reportOrNewer(META_E_INVLD_VALUE);
                               break;
                           }
                           if (char* copy = nrtelem::poolCopy(b, a.value, a.valueLength)) {
                               if (l->pixelAspect) xmlMemFree(l->pixelAspect);
                               l->pixelAspect = copy;
                           }
                           break;
                       }
                   });
    if (b.stopped()) return;
    // The missing attribute is reported but not marked, and the layout is still passed on, so a
    // PullDownSetting inside it can be attached.
    if (!pixel || !lines) b.reportMissing();
    *record = l;
}

void closeVideoLayout(NrtMetaBuilder& b, std::int32_t, void*) {
    if (b.counter(NRT_ID_PULL_DOWN) > 1) b.report(META_E_INVLD_ELM_N);
}

// Passes on the layout and not the new setting as record, because closePullDown has to clear the
// layout's pointer when it drops the setting.
void openPullDown(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* l = static_cast<VideoLayout*>(parent);
    if (!l || b.counter(id) >= 1) return;
    PullDownSetting* p = nullptr;
    if (nrtAllocPullDownSetting(&p) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    if (l->pullDownSetting) xmlMemFree(l->pullDownSetting);
    l->pullDownSetting = p;
    // An unknown kind or malformed phase marks the element, so closePullDown discards the setting.
    // A missing attribute is only reported and leaves the setting in place.
    bool kind = false, phase = false;
    readAttributes(b, atts, NS_NRT, {"pullDownKind", "aFramePhase"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            kind = true;
            p->pullDownKind = code(b, a, metaStrToPullDownKind, id);
            return;
        }
        phase = true;
        NrtPhase r = nrtChkFramePhase(a.value, a.valueLength);
        if (r == NrtPhase::Ok) {
            nrtelem::copyText(p->aFramePhase, 4, a);
            return;
        }
        if (r == NrtPhase::TooLong)
            b.reportOrNewer(META_E_INVLD_VALUE);
        else
            b.report(META_E_INVLD_VALUE);
        b.mark(id);
    });
    if (b.stopped()) return;
    if (!kind || !phase) b.reportMissing();
    *record = l;
}

void closePullDown(NrtMetaBuilder& b, std::int32_t id, void* record) {
    auto* l = static_cast<VideoLayout*>(record);
    if (!b.invalid(id) || !l->pullDownSetting) return;
    xmlMemFree(l->pullDownSetting);
    // Without this reset freeLayout would free the setting a second time.
    l->pullDownSetting = nullptr;
}

// A missing or unknown codec or a bad clip begin marks the entry, and closeSubStream then takes it
// out of the list.
void openSubStream(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* s = static_cast<SubStream*>(*record);
    if (!s) return;
    bool hasCodec = false;
    readAttributes(b, atts, NS_NRT, {"codec", "clipBegin"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            hasCodec = true;
            s->codec = code(b, a, metaStrToVideoCodec, id);
        } else if (!clipBegin(b, a, &s->reserved)) {  // the entry's clip begin
            b.mark(id);
        }
    });
    if (b.stopped()) return;
    if (!hasCodec) {
        b.reportMissing();
        b.mark(id);
    }
}

// Unlinks and frees a marked entry. With B marked at the end of a list A, B, previous stops at A,
// A takes over B's next and last().subStream goes back to A. For a single entry previous stays
// null, so the list head moves instead.
void closeSubStream(NrtMetaBuilder& b, std::int32_t id, void* record) {
    if (!b.invalid(id)) return;
    NrtMeta* meta = b.meta();
    auto* entry = static_cast<SubStream*>(record);
    SubStream* previous = nullptr;
    for (SubStream* s = meta->subStream; s && s != entry; s = s->next) previous = s;
    if (previous)
        previous->next = entry->next;
    else if (meta->subStream == entry)
        meta->subStream = entry->next;
    xmlMemFree(entry);
    b.last().subStream = previous;
}

// Resets the record before reading, so a repeated RecordingMode inherits nothing from an earlier
// one.
void openRecordingMode(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* m = static_cast<RecordingMode*>(*record);
    if (!m) return;
    *m = RecordingMode{};
    bool type = false, cache = false;
    readAttributes(b, atts, NS_NRT, {"type", "cacheRec"}, [&](int which, const NrtAttribute& a) {
        if (which == 0) {
            type = true;
            m->type = code(b, a, recordingModeType, 0);
        } else {
            cache = true;
            m->cacheRec = code(b, a, metaStrToBool, 0);
        }
    });
    if (b.stopped()) return;
    if (!type || !cache) {
        b.reportMissing();
        b.mark(id);
    }
}

// An unknown type or cacheRec was stored as 0 without a mark, so both zeros are tested beside
// invalid().
void closeRecordingMode(NrtMetaBuilder& b, std::int32_t id, void* record) {
    auto* m = static_cast<RecordingMode*>(record);
    if (b.invalid(id) || m->type == 0 || m->cacheRec == 0) nrtFreeRecordingMode(b.meta());
}

// The open callbacks cast parent to a fixed type without a check, so a child may be listed only
// under the element whose record has that type.
constexpr NrtChildCase kAudioChildren[] = {{"AudioRecPort", NS_NRT, NRT_ID_AUDIO_REC_PORT}};
constexpr NrtChildCase kVideoChildren[] = {{"VideoRecPort", NS_NRT, NRT_ID_VIDEO_REC_PORT},
                                           {"VideoFrame", NS_NRT, NRT_ID_VIDEO_FRAME},
                                           {"VideoLayout", NS_NRT, NRT_ID_VIDEO_LAYOUT}};
constexpr NrtChildCase kLayoutChildren[] = {{"PullDownSetting", NS_NRT, NRT_ID_PULL_DOWN}};

// The second field is the length of the child list and has to change with it. Handlers with a null
// close settle everything in their open callback.
const NrtElementHandler kAudioFormat{kAudioChildren, 1, true, openAudioFormat, nullptr, closeAudioFormat};
const NrtElementHandler kAudioRecPort{nullptr, 0, true, openAudioRecPort, nullptr, nullptr};
const NrtElementHandler kVideoFormat{kVideoChildren, 3, true, openVideoFormat, nullptr, closeVideoFormat};
const NrtElementHandler kVideoRecPort{nullptr, 0, true, openVideoRecPort, nullptr, nullptr};
const NrtElementHandler kVideoFrame{nullptr, 0, true, openVideoFrame, nullptr, nullptr};
const NrtElementHandler kVideoLayout{kLayoutChildren, 1, true, openVideoLayout, nullptr, closeVideoLayout};
const NrtElementHandler kPullDown{nullptr, 0, true, openPullDown, nullptr, closePullDown};
const NrtElementHandler kSubStream{nullptr, 0, true, openSubStream, nullptr, closeSubStream};
const NrtElementHandler kRecordingMode{nullptr, 0, true, openRecordingMode, nullptr, closeRecordingMode};
}  // namespace

// Sets nine slots and leaves the others alone. The table keeps plain pointers, which stay valid
// because the handlers have static storage.
void nrtAddFormatHandlers(NrtHandlerTable& t) {
    t.byId[NRT_ID_AUDIO_FORMAT] = &kAudioFormat;
    t.byId[NRT_ID_AUDIO_REC_PORT] = &kAudioRecPort;
    t.byId[NRT_ID_VIDEO_FORMAT] = &kVideoFormat;
    t.byId[NRT_ID_VIDEO_REC_PORT] = &kVideoRecPort;
    t.byId[NRT_ID_VIDEO_FRAME] = &kVideoFrame;
    t.byId[NRT_ID_VIDEO_LAYOUT] = &kVideoLayout;
    t.byId[NRT_ID_PULL_DOWN] = &kPullDown;
    t.byId[NRT_ID_SUB_STREAM] = &kSubStream;
    t.byId[NRT_ID_RECORDING_MODE] = &kRecordingMode;
}
