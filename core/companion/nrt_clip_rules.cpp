// The NRT against the clip's media or edit list, and against the clip's sub stream.

#include <cstdio>
#include "core/api/message_ids.h"
#include "core/companion/expected_nrt_values.h"
#include "core/companion/nrt_validator.h"
#include "core/mxf/mxf_value_helpers.h"
#include "core/companion/umid_generation.h"
#include "core/sidecar/sidecar_reader.h"
#include "core/util/assertion.h"
#include "core/util/text_affixes.h"

namespace lumbra {

namespace {

// Takes 64 bits so that 32-bit counts and signed durations print through one function.
std::string str(std::int64_t value) { return std::to_string(value); }

using util::startsWith;

// The fraction keeps the MXF unit of four milliseconds. timestampOf copies the same fields back,
// so a field added to one belongs in the other.
DateTime dateTimeOf(const truv::MXFTimestamp& t) {
    DateTime d;
    d.year = t.year;
    d.month = t.month;
    d.day = t.day;
    d.hour = t.hour;
    d.minute = t.minute;
    d.second = t.second;
    d.fraction = t.quarterMilliseconds;
    return d;
}

truv::MXFTimestamp timestampOf(const DateTime& d) {
    truv::MXFTimestamp t;
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.hour = d.hour;
    t.minute = d.minute;
    t.second = d.second;
    t.quarterMilliseconds = d.fraction;
    return t;
}

std::string dateText(const DateTime& d) {
    char buffer[64];
    // A fraction of 25 is printed as ".100", since one unit is four milliseconds.
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", unsigned{d.year}, unsigned{d.month},
                  unsigned{d.day}, unsigned{d.hour}, unsigned{d.minute}, unsigned{d.second},
                  unsigned{d.fraction} * 4u);
    return buffer;
}

// Any kind but MXF and MP4 reads as "MOV", so checkAgainstClip calls this only for the three media
// kinds. The result is more than a label: checkVideoFormatAgainstClip compares it with "MP4" to
// choose the codec name.
const char* sourceName(std::uint32_t kind) {
    switch (kind) {
    case kCompanionMXF: return "MXF";
    case kCompanionMP4: return "MP4";
    default: return "MOV";
    }
}

// The aspect text of a picture; empty when it cannot be told.
std::string clipAspectText(const truv::TRUVMasterMetadata& m) {
    try {
        const MXFRational pixel =
            pixelAspectRatio(m.getEssenceFormat(), m.getAspectRatio(), m.getDisplaySize(), m.isProgressive());
        return aspectRatioText(m.getAspectRatio(), pixel);
    } catch (const util::assertion_failure&) {
        // Callers take the empty text as a reason to skip the comparison, not as a mismatch.
        return {};
    }
}

std::string hex4(std::uint32_t value) {
    char buffer[16];
    // The mask keeps the low 16 bits, so the number fits four digits: 0x12345 is shown as 0x2345.
    std::snprintf(buffer, sizeof buffer, "0x%04X", value & 0xFFFFu);
    return buffer;
}

// What a finding shows of a media file whose codec has no name here.
std::string videoFacts(const truv::TRUVMasterMetadata& m) {
    return "essence format " + hex4(m.getEssenceFormat()) + ", bit rate " + str(m.getBitRate()) + ", profile and level " +
           hex4(m.getProfileAndLevel());
}

std::string audioFacts(const truv::TRUVMasterMetadata& m) {
    return "essence format " + hex4(m.getEssenceFormat()) + ", " + str(m.getQuantizationBits()) + " bits";
}

}  // namespace

// Chooses the checks by the kind of companion. The three media kinds share one path and differ in
// the source name and a few conditions; an edit list has its own, and any other kind ends in a
// warning.
void NonRealTimeMetaValidator::checkAgainstClip(const ClipCompanionCheck& check) {
    switch (check.companionKind) {
    case kCompanionMXF:
    case kCompanionMP4:
    case kCompanionMOV:
        checkAgainstMedia(check, sourceName(check.companionKind));
        return;
    case kCompanionSMI:
        checkAgainstEditList(check);
        return;
    default:
        // The finding concerns no element of the NRT, so it must not carry the position of an
        // earlier one.
        clearPosition();
        warning(E_XMLVALIDATOR_NRT_MISSING, "Missing essence to validate against");
    }
}

void NonRealTimeMetaValidator::checkIdentity(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& master,
                                             const std::string& source) {
    // A finding carries the position set last, so moveTo has to come before the comparison that
    // may report.
    moveTo(nrt.TargetMaterial.position);
    const Umid clipUmid = master.getMaterialPackageUID();
    if (nrt.TargetMaterial.value.umidRef.value != clipUmid)
        inconsistent("TargetMaterial umidRef", source, basicUmidText(nrt.TargetMaterial.value.umidRef.value),
                     basicUmidText(clipUmid));
    moveTo(nrt.Duration.position);
    // Widened to 64 bits first, so that the comparison with the clip's duration is made between
    // signed values.
    if (std::int64_t{nrt.Duration.value} != master.getDuration())
        inconsistent("Duration", source, str(nrt.Duration.value), str(master.getDuration()));
}

// With rounded set, the dates are compared after roundDateTimeToSecond, but the text shows them as
// stored, fractions included. asError changes the level alone; the id and the text stay the same.
void NonRealTimeMetaValidator::checkCreationDate(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& master,
                                                 const std::string& source, bool rounded, bool asError) {
    const DateTime ours = nrt.CreationDate.value;
    const DateTime theirs = dateTimeOf(master.getCreationDate());
    const DateTime a = rounded ? roundDateTimeToSecond(ours) : ours;
    const DateTime b = rounded ? roundDateTimeToSecond(theirs) : theirs;
    // Both sides go back to MXF timestamps because timestampsDiffer works on those.
    if (!velk::veridane::timestampsDiffer(timestampOf(a), timestampOf(b))) return;
    const std::string text = "CreationDate inconsistent with " + source + ". NRT: '" + dateText(ours) + "'. " + source +
                             ": '" + dateText(theirs) + "'";
    if (asError)
        error(E_XMLVALIDATOR_NRT_INCONSISTENT, text);
    else
        warning(E_XMLVALIDATOR_NRT_INCONSISTENT, text);
}

void NonRealTimeMetaValidator::checkAgainstMedia(const ClipCompanionCheck& check, const std::string& source) {
    const bool mxf = check.companionKind == kCompanionMXF;
    util::assert_true(check.companion != nullptr, (source + " data to validate against").c_str());
    const ClipMediaMetadata& clip = *check.companion;
    const NonRealTimeMeta& nrt = check.nrt;
    const truv::TRUVMasterMetadata* master = clip.masterMetadata.get();
    // The clip may come without master metadata. Identity, date, video and audio are then left
    // out, while timecode and body UMIDs are still checked, as they work from the clip itself.
    if (master) checkIdentity(nrt, *master, source);
    checkLtcChangeTable(nrt, clip, source);
    checkBodyUmidChangeTables(nrt, clip, source);
    if (!master) {
        // For MP4 and MOV the position is cleared on both ways out of this method; after MXF it
        // stays where the last check put it.
        if (!mxf) clearPosition();
        return;
    }
    if (mxf) {
        moveTo(nrt.CreationDate.position);
        // From version 0x0103 on, dates are compared rounded and a difference is an error. For an
        // older file they are compared as stored and a difference is only a warning.
        const bool fromVersion103 = master->getVersion() >= 0x0103;
        checkCreationDate(nrt, *master, source, fromVersion103, fromVersion103);
        checkVideoFormatAgainstClip(nrt, *master, source, clip.constantEditUnitSize);
    } else {
        checkCreationDate(nrt, *master, source, true, true);
        // The constant edit unit size is considered for MXF alone; MP4 and MOV pass false.
        checkVideoFormatAgainstClip(nrt, *master, source, false);
    }
    checkAudioFormatAgainstClip(nrt, *master, source);
    if (!mxf) clearPosition();
}

void NonRealTimeMetaValidator::checkAgainstEditList(const ClipCompanionCheck& check) {
    util::assert_true(check.edl != nullptr, "SMI data to validate against");
    const NonRealTimeMeta& nrt = check.nrt;
    moveTo(nrt.TargetMaterial.position);
    const auto& edlUmid = check.edl->smil.value.umid;
    // Nothing below can be compared without the list's UMID, so its absence is an assertion
    // failure and not a finding.
    util::assert_true(edlUmid.has_value(), "SMI umid");
    const Umid& umidRef = nrt.TargetMaterial.value.umidRef.value;
    if (umidRef != *edlUmid) inconsistent("TargetMaterial umidRef", "SMI", basicUmidText(umidRef), basicUmidText(*edlUmid));
    // The steps build on each other: without a profile there is a warning, without a material for
    // the UMID an error, and only with both is the duration compared. The format warnings at the
    // end come in each case.
    if (!check.mediaProfile) {
        warning(E_XMLVALIDATOR_NRT_MISSING, "Can't fully check NRT. Missing MediaProfile");
    } else if (!findMaterialByUmid(*check.mediaProfile, umidRef)) {
        error(E_XMLVALIDATOR_NRT_MISSING, "Can't check Duration missing MediaProfile Material for UMID: '" +
                                              basicUmidText(umidRef) + "'");
    } else if (const auto duration = check.edlCalculator.duration()) {
        // Without a duration the edit list's own finding said why.
        moveTo(nrt.Duration.position);
        if (nrt.Duration.value != *duration) inconsistent("Duration", "edl", str(nrt.Duration.value), str(*duration));
        for (const auto& entry : nrt.LtcChangeTable.value.LtcChange) {
            moveTo(entry.position);
            // Frame counts start at 0, so with a duration of 10 the last valid one is 9 and an
            // entry at 10 is an error. Each offending entry is reported at its own position.
            if (entry.value.frameCount >= *duration)
                error(E_XMLVALIDATOR_NRT_INCONSISTENT, "LtcChange frameCount: '" + str(entry.value.frameCount) +
                                                           "' not less than edl value: '" + str(*duration) + "'");
        }
    }
    if (nrt.VideoFormat) {
        moveTo(nrt.VideoFormat->position);
        warning(E_XMLVALIDATOR_UNSUPPORTED, "NonRealTimeMeta VideoFormat SMI validation not currently supported");
    }
    if (nrt.AudioFormat) {
        moveTo(nrt.AudioFormat->position);
        warning(E_XMLVALIDATOR_UNSUPPORTED, "NonRealTimeMeta AudioFormat SMI validation not currently supported");
    }
}

// Compares the parts of VideoFormat that are present with the clip. Absent optional parts, and
// clip values that cannot be named, are passed over without a finding.
void NonRealTimeMetaValidator::checkVideoFormatAgainstClip(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& m,
                                                           const std::string& source, bool constantEditUnitSize) {
    if (!nrt.VideoFormat) return;
    moveTo(nrt.VideoFormat->position);
    const auto& format = nrt.VideoFormat->value;
    if (format.VideoFrame) {
        moveTo(format.VideoFrame->position);
        const auto& frame = format.VideoFrame->value;
        // A name that is not in the table is not compared here.
        if (videoCodecs().count(frame.videoCodec) != 0) {
            try {
                // The expected name depends partly on the name found in the NRT: "Proxy" anywhere
                // in it asks for the proxy form of the name.
                const std::string expected = videoCodecName(m, constantEditUnitSize,
                                                            frame.videoCodec.find("Proxy") != std::string::npos,
                                                            source == "MP4");
                if (expected != frame.videoCodec) inconsistent("VideoFrame videoCodec", source, frame.videoCodec, expected);
            } catch (const util::assertion_failure&) {
                // A clip whose codec has no name here is not compared.
            }
        }
        const std::string fps = fpsText(m.getEditRate(), m.isProgressive());
        if (fps != frame.formatFps) inconsistent("VideoFrame formatFps", source, frame.formatFps, fps);
        // The NRT file is named here, because the text being interpreted comes from the NRT and
        // not from the clip.
        if (frame.avgRate)
            named("VideoFrame avgRate", m_nrtFile, "'" + *frame.avgRate + "'",
                  [&] { checkVideoBitRate(m_handler, *frame.avgRate, m, "VideoFrame avgRate", source); });
    }
    if (format.VideoLayout) {
        moveTo(format.VideoLayout->position);
        const auto& layout = format.VideoLayout->value;
        const std::string aspect = clipAspectText(m);
        if (!aspect.empty() && layout.aspectRatio && *layout.aspectRatio != aspect)
            inconsistent("VideoLayout aspectRatio", source, *layout.aspectRatio, aspect);
        const std::uint32_t width = m.getDisplaySize().first;
        if (layout.pixel != width)
            inconsistent("VideoLayout pixel", source + " displaySize - Width", str(layout.pixel), str(width));
        // The line count is worked out from the essence format, the height and the scan type, so
        // the stored height is not compared directly.
        const std::uint32_t lines = verticalLineCount(static_cast<std::uint16_t>(m.getEssenceFormat()),
                                                      m.getDisplaySize().second, m.isProgressive());
        if (layout.numOfVerticalLine != lines)
            inconsistent("VideoLayout numOfVerticalLine", source, str(layout.numOfVerticalLine), str(lines));
    }
}

void NonRealTimeMetaValidator::checkAudioFormatAgainstClip(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& m,
                                                           const std::string& source) {
    const std::uint32_t channels = m.getChannelCount();
    if (!nrt.AudioFormat) {
        // No AudioFormat and no channels agree. With channels, the warning has no position, as
        // there is no element to point to.
        if (channels == 0) return;
        clearPosition();
        warning(E_XMLVALIDATOR_NRT_INCONSISTENT, "AudioFormat missing when number of audio channels is " + str(channels));
        return;
    }
    const auto& format = nrt.AudioFormat->value;
    moveTo(nrt.AudioFormat->position);
    if (format.numOfChannel != channels)
        inconsistent("AudioFormat numOfChannel", source, str(format.numOfChannel), str(channels));
    // Stops at the shorter of the two: with eight channels and two ports, ports 0 and 1 are
    // compared. Port i is matched with channel i by order, not by its trackDst.
    for (std::uint32_t i = 0; i < channels && i < format.AudioRecPort.size(); ++i) {
        const auto& port = format.AudioRecPort[i];
        moveTo(port.position);
        // Here the clip file is named, because the codec name is worked out from the clip's
        // format, bit depth and channel status.
        named("AudioRecPort audioCodec", m_clipFile, audioFacts(m), [&] {
            const std::string codec = audioCodecName(static_cast<std::uint16_t>(m.getEssenceFormat()),
                                                     m.getQuantizationBits(), m.getFixedChannelStatusData(i));
            if (codec != port.value.audioCodec)
                inconsistent("AudioRecPort audioCodec", source, port.value.audioCodec, codec);
        });
        const auto& rate = port.value.samplingRate;
        // The numerator stands for the rate, so 48000/1 is compared as 48000. A rate the NRT marks
        // as unknown is skipped.
        const std::int64_t clipRate = m.getAudioSamplingRate(i).numerator;
        if (!rate.unknown && rate.rate != clipRate)
            inconsistent("AudioRecPort samplingRate", source, str(rate.rate), str(clipRate));
        if (port.value.avgRate)
            named("AudioRecPort avgRate", m_nrtFile, "'" + *port.value.avgRate + "'", [&] {
                checkAudioBitRate(m_handler, *port.value.avgRate, m, i, "AudioRecPort avgRate", source, false);
            });
    }
}

// Four cases: neither side has a sub stream and nothing is said; the NRT alone has one, which is a
// warning; the proxy alone is there, which is an error; or both are, and their values are
// compared.
void NonRealTimeMetaValidator::checkSubStream(const ClipCompanionCheck& check) {
    const auto& subStream = check.nrt.SubStream;
    if (!check.proxy) {
        // With clipFileGiven set, a described sub stream without a proxy is accepted in silence.
        if (!subStream || check.clipFileGiven) return;
        moveTo(subStream->position);
        warning(E_XMLVALIDATOR_NRT_MISSING, "SubStream described but no substream metadata supplied");
        return;
    }
    if (!subStream) {
        clearPosition();
        error(E_XMLVALIDATOR_NRT_MISSING, "SubStream missing when sub stream supplied");
        return;
    }
    const truv::TRUVMasterMetadata& proxy = *check.proxy;
    const auto& s = subStream->value;
    const std::string source = "Sub Stream";
    const std::string proxyFile = sidecarFileName(check.proxyPath);
    // Compares texts, so numbers are turned into text by the caller and names and counts share one
    // form of finding.
    const auto compare = [&](const char* attribute, const std::string& ours, const std::string& theirs) {
        if (ours != theirs) inconsistent(std::string("SubStream ") + attribute, source, ours, theirs);
    };
    // Set once, since the values below are attributes of one element; their findings share this
    // position.
    moveTo(subStream->position);
    bool cbg = false;
    // cbg is filled in by the first call, and the name of the proxy's codec depends on it. The
    // comparison therefore runs only if named returns true.
    if (named("SubStream codec", m_nrtFile, "'" + s.codec + "'", [&] { cbg = codecImpliesCbg(s.codec); }))
        named("SubStream codec", proxyFile, videoFacts(proxy), [&] {
            // The last argument tells whether the main clip, not the proxy, is an MP4.
            compare("codec", s.codec,
                    videoCodecName(proxy, cbg, startsWith(s.codec, "AVC_Proxy"), check.companionKind == kCompanionMP4));
        });
    if (s.avgRate)
        named("SubStream avgRate", m_nrtFile, "'" + *s.avgRate + "'",
              [&] { checkVideoBitRate(m_handler, *s.avgRate, proxy, "SubStream avgRate", source); });
    if (s.audioAvgRate)
        named("SubStream audioAvgRate", m_nrtFile, "'" + *s.audioAvgRate + "'", [&] {
            // Channel 0 stands for the whole sub stream here, and the last argument is true where
            // the clip's own ports pass false.
            checkAudioBitRate(m_handler, *s.audioAvgRate, proxy, 0, "SubStream audioAvgRate", source, true);
        });
    if (s.formatFps)
        named("SubStream formatFps", proxyFile, videoFacts(proxy), [&] {
            compare("formatFps", *s.formatFps, fpsText(proxy.getEditRate(), proxy.isProgressive()));
        });
    if (s.aspectRatio) {
        // An empty text means the proxy's aspect ratio cannot be told, and the attribute is then
        // not compared.
        const std::string aspect = clipAspectText(proxy);
        if (!aspect.empty()) compare("aspectRatio", *s.aspectRatio, aspect);
    }
    if (s.audioCodec)
        named("SubStream audioCodec", proxyFile, audioFacts(proxy), [&] {
            compare("audioCodec", *s.audioCodec,
                    audioCodecName(static_cast<std::uint16_t>(proxy.getEssenceFormat()), proxy.getQuantizationBits(),
                                   proxy.getFixedChannelStatusData(0)));
        });
    if (s.numOfAudioCh) compare("numOfAudioCh", str(*s.numOfAudioCh), str(proxy.getChannelCount()));
    // The expected count is fixed at one video channel and is not read from the proxy, so "2" is a
    // finding.
    if (s.numOfVideoCh) compare("numOfVideoCh", str(*s.numOfVideoCh), "1");
    // The UMIDs are compared as values first; their texts are made only after a difference is
    // found.
    if (s.subStreamUmid && *s.subStreamUmid != proxy.getMaterialPackageUID())
        named("SubStream subStreamUmid", proxyFile, "a UMID of another kind", [&] {
            compare("subStreamUmid", basicUmidText(*s.subStreamUmid), basicUmidText(proxy.getMaterialPackageUID()));
        });
    if (s.duration) compare("duration", str(*s.duration), str(proxy.getDuration()));
    // A clipBegin of 0 gives no warning.
    if (s.clipBegin != 0) warning(E_XMLVALIDATOR_NRT_DEPRECATED, "SubStream clipBegin is deprecated");
}

}  // namespace lumbra
