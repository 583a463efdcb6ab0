/*
 * Checks a clip's NRT metadata record, first against its own rules and then against the clip, and
 * passes each finding to a handler set beforehand. validate opens the handler's stream, stores the
 * file names that messages quote, and runs the groups of checks in order. Rules share one locator:
 * a rule moves it to the element it is about to judge, so a finding takes the position of the
 * latest move. Words from fixed vocabularies go through parseWith, which reports those it doesn't
 * recognise. Comparisons that may meet a value without a name run inside named, which turns the
 * exception into a "not compared" warning.
 */
#include "core/companion/nrt_validator.h"

#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/companion/unnamed_value.h"
#include "core/sidecar/sidecar_reader.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

// Ends the handler's stream also when a rule throws.
class StreamBracket {
public:
    StreamBracket(truv::ErrorHandler* handler, const truv::Locator& locator) : m_handler(handler) {
        // A null handler leaves the bracket inert, and the destructor makes the same test, so
        // startStream and endStream stay paired.
        if (!m_handler) return;
        m_handler->setLocator(locator);
        m_handler->startStream();
    }
    ~StreamBracket() {
        if (m_handler) m_handler->endStream();
    }
    // A copy would call endStream a second time for the same stream.
    StreamBracket(const StreamBracket&) = delete;
    StreamBracket& operator=(const StreamBracket&) = delete;

private:
    truv::ErrorHandler* m_handler;
};

std::string str(std::int64_t value) { return std::to_string(value); }

// checkRelevantFiles uses this to demand a Stereoscopic3D element for these relation codes.
bool isStereoRelation(std::uint32_t code) { return code == 7 || code == 8 || code == 9; }

}  // namespace

NonRealTimeMetaValidator::NonRealTimeMetaValidator() = default;
NonRealTimeMetaValidator::~NonRealTimeMetaValidator() = default;

// The handler is not owned and has to outlive every validate call that uses it. Null is allowed:
// the rules still run, but their findings are dropped.
void NonRealTimeMetaValidator::setErrorHandler(truv::ErrorHandler* handler) { m_handler = handler; }

void NonRealTimeMetaValidator::validate(const ClipCompanionCheck& check) {
    // Constructed before anything else so that it is destroyed last, after the final finding has
    // been sent.
    const StreamBracket bracket(m_handler, m_locator);
    // Both names are set before the first check because later messages quote them. Without a clip
    // file, the NRT name stands in for the clip's.
    m_nrtFile = check.nrtFileName;
    m_clipFile = check.clipFile.empty() ? check.nrtFileName : sidecarFileName(check.clipFile);
    checkSelfConsistency(check.nrt);
    checkAgainstClip(check);
    checkSubStream(check);
}

void NonRealTimeMetaValidator::warning(const util::uuid& id, const std::string& text) {
    if (m_handler) m_handler->warning(id, text);
}

void NonRealTimeMetaValidator::error(const util::uuid& id, const std::string& text) {
    if (m_handler) m_handler->error(id, text);
}

// The first value is labelled as the NRT's and the second as the source's, so swapped arguments
// would blame the wrong side.
void NonRealTimeMetaValidator::inconsistent(const std::string& item, const std::string& source, const std::string& a,
                                            const std::string& b) {
    error(E_XMLVALIDATOR_NRT_INCONSISTENT,
          item + " inconsistent with " + source + ". NRT: '" + a + "'. " + source + ": '" + b + "'");
}

// The note ends with what could not be named; the internal condition behind it tells the user nothing.
void NonRealTimeMetaValidator::notCompared(const std::string& item, const std::string& file, const std::string& value) {
    // A warning and not an error, since nothing has been shown to disagree.
    warning(E_XMLVALIDATOR_UNSUPPORTED,
            velk::veridane::detailed("%1% not compared - '%2%' holds a value this check cannot name: %3%", item, file,
                                     value));
}

// Returns true only if compare ran to its end. Whatever compare had already reported or stored
// before an exception stays in place, so callers may still use partial results.
bool NonRealTimeMetaValidator::named(const std::string& item, const std::string& file, const std::string& value,
                                     const std::function<void()>& compare) {
    try {
        compare();
        return true;
    } catch (const UnnamedValue& unnamed) {
        // This exception carries the very value that had no name, so that is quoted; for other
        // exceptions the caller's general wording in value has to do.
        notCompared(item, file, unnamed.value());
        return false;
    } catch (const std::exception&) {
        notCompared(item, file, value);
        return false;
    }
}

// Turns a vocabulary word into its code. Several callers ignore the result and call this only for
// the finding it sends on an unknown word.
std::uint32_t NonRealTimeMetaValidator::parseWith(const VocabularyDescriptor& descriptor, const std::string& path,
                                                  const std::string& text) {
    try {
        return descriptor.parse(text);
    } catch (const util::assertion_failure&) {
        // Sent before the rethrow test, so the unknown word is reported whichever way the
        // descriptor has it continue.
        error(*descriptor.messageId, path + " - unrecognised " + descriptor.typeName + ": '" + text + "'");
        // The descriptor decides whether an unknown word also ends the calling rule or yields 0. A
        // caller that uses the code must cope with both, as checkRecordingMode does by catching
        // the exception.
        if (descriptor.rethrow) throw;
        return 0;
    }
}

// Needs only the NRT record, not the clip. Every group runs whatever the earlier ones reported, so
// one pass can list several unrelated faults.
void NonRealTimeMetaValidator::checkSelfConsistency(const NonRealTimeMeta& nrt) {
    checkLengths(nrt);
    checkFrameCounts(nrt);
    checkVideoFormat(nrt);
    checkAudioFormat(nrt);
    if (nrt.Device) {
        moveTo(nrt.Device->position);
        // Tested separately, so a device lacking both attributes gives two errors.
        if (!nrt.Device->value.manufacturer) error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "Device manufacturer missing");
        if (!nrt.Device->value.serialNo) error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "Device serialNo missing");
    }
    checkRecordingMode(nrt);
    if (nrt.Stereoscopic3D) {
        moveTo(nrt.Stereoscopic3D->position);
        parseWith(eyeVocabulary, "Stereoscopic3D eye", nrt.Stereoscopic3D->value.eye);
    }
    checkRelevantFiles(nrt);
}

// Limits count bytes, not characters, so text with multi-byte characters reaches them sooner.
void NonRealTimeMetaValidator::checkLengths(const NonRealTimeMeta& nrt) {
    const util::uuid& id = E_XMLVALIDATOR_NRT_INVALID;
    const auto limit = [&](const std::string& path, const std::string& attribute, const std::string& value,
                           std::size_t bytes) {
        // A value exactly at the limit passes: with 127, a name of 127 bytes is accepted and one
        // of 128 is reported.
        if (value.size() > bytes) reportLengthOver(m_handler, id, path, attribute, value, bytes);
    };
    checkTitleLengths(m_handler, id, &m_locator, "Title", nrt.Title);
    if (nrt.Creator) {
        moveTo(nrt.Creator->position);
        limit("Creator", "name", nrt.Creator->value, 127);
    }
    if (nrt.Description) {
        moveTo(nrt.Description->position);
        limit("Description", "", nrt.Description->value, 2047);
    }
    if (nrt.PlanningMetadataRef) {
        moveTo(nrt.PlanningMetadataRef->position);
        limit("PlanningMetadataRef", "file", nrt.PlanningMetadataRef->value.file, 63);
        limit("PlanningMetadataRef", "assignId", nrt.PlanningMetadataRef->value.assignId, 128);
    }
    checkDeviceLengths(m_handler, id, &m_locator, "Device", nrt.Device);
    checkDeviceLengths(m_handler, id, &m_locator, "Camera", nrt.Camera);
    checkDeviceLengths(m_handler, id, &m_locator, "Lens", nrt.Lens);
    if (nrt.AcquisitionRecord) {
        for (const auto& package : nrt.AcquisitionRecord->value.Package) {
            moveTo(package.position);
            limit("AcquisitionRecord Package", "type", package.value.type, 63);
            if (package.value.file) limit("AcquisitionRecord Package", "file", *package.value.file, 63);
            limit("AcquisitionRecord Package", "name", package.value.name, 63);
        }
        for (const auto& group : nrt.AcquisitionRecord->value.Group) {
            moveTo(group.position);
            limit("AcquisitionRecord Group", "name", group.value.name, 63);
            for (const auto& item : group.value.Item) {
                moveTo(item.position);
                limit("AcquisitionRecord Group Item", "name", item.value.name, 63);
                limit("AcquisitionRecord Group Item", "value", item.value.value, 127);
            }
            // A group's frameCount is held against Duration here, while the change tables and
            // packets are covered in checkFrameCounts.
            reportNotLessThan(m_handler, E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "AcquisitionRecord Group frameCount",
                              group.value.frameCount, "Duration", nrt.Duration.value);
        }
    }
    for (const auto& related : nrt.RelevantFiles) {
        // An entry without a file has no length to check; whether it may lack one is decided in
        // checkRelevantFiles.
        if (!related.value.file) continue;
        moveTo(related.position);
        limit("RelevantFiles RelatedTo", "file", *related.value.file, 63);
    }
    for (const auto& meta : nrt.UserDescriptiveMetadata) {
        moveTo(meta.position);
        limit("UserDescriptiveMetadata Meta", "name", meta.value.name, 64);
        limit("UserDescriptiveMetadata Meta", "content", meta.value.content, 128);
    }
}

void NonRealTimeMetaValidator::checkFrameCounts(const NonRealTimeMeta& nrt) {
    const std::int64_t duration = nrt.Duration.value;
    // Moves to the entry before testing it, so in a long table the finding points at the entry
    // concerned.
    const auto inside = [&](const std::string& name, std::streampos position, std::int64_t frameCount) {
        moveTo(position);
        reportNotLessThan(m_handler, E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, name + " frameCount", frameCount,
                          "Duration", duration);
    };
    const auto& ltc = nrt.LtcChangeTable.value;
    for (const auto& entry : ltc.LtcChange) inside("LtcChange", entry.position, entry.value.frameCount);
    // Both settings multiply the frame rate in frameCheckEditRate: halfStep with subFrames 2 and
    // tcFps 25 would give 100. A subFrames of 1 multiplies nothing and may stand beside halfStep.
    if (ltc.halfStep && ltc.subFrames != 1)
        error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "LtcChangeTable should not contain both halfStep and subFrames");
    if (nrt.KeyFrame) inside("KeyFrame", nrt.KeyFrame->position, nrt.KeyFrame->value);
    // Holds references, so the four tables are walked by one loop without being copied; the names
    // serve only as message text.
    const struct {
        const char* name;
        const std::vector<Positioned<NonRealTimeMeta::ChangeEntry>>& table;
    } tables[] = {{"BodyUmidBasicChange", nrt.BodyUmidBasicChangeTable},
                  {"BodyUmidWhenChange", nrt.BodyUmidWhenChangeTable},
                  {"BodyUmidWhereChange", nrt.BodyUmidWhereChangeTable},
                  {"BodyUmidWhoChange", nrt.BodyUmidWhoChangeTable}};
    for (const auto& table : tables)
        for (const auto& entry : table.table) inside(table.name, entry.position, entry.value.frameCount);
    for (const auto& packet : nrt.KlvPacketTable) inside("KlvPacket", packet.position, packet.value.frameCount);
}

void NonRealTimeMetaValidator::checkVideoFormat(const NonRealTimeMeta& nrt) {
    if (!nrt.VideoFormat) return;
    const auto& format = nrt.VideoFormat->value;
    // A missing numOfChannel means one channel. A format with neither the attribute nor any port
    // is therefore reported as 1 against 0 instances.
    const std::uint32_t channels = format.numOfChannel.value_or(1);
    const std::string c = str(channels);
    moveTo(nrt.VideoFormat->position);
    if (format.numOfChannel && channels >= 2)
        warning(E_XMLVALIDATOR_UNSUPPORTED, "VideoFormat numOfChannel unsupported number of video channels: '" + c + "'");
    // Only an explicit count of 0 excuses a missing VideoFrame; the same holds for VideoLayout
    // below.
    if (!format.VideoFrame && channels != 0)
        error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "VideoFormat VideoFrame missing when number of video channels is " + c);
    if (channels != format.VideoRecPort.size())
        error(E_XMLVALIDATOR_NRT_INCONSISTENT,
              "VideoFormat numOfChannel inconsistent with VideoRecPort instances. numOfChannel: '" + c +
                  "'. VideoRecPort instances: '" + str(static_cast<std::int64_t>(format.VideoRecPort.size())) + "'");
    for (const auto& port : format.VideoRecPort) {
        moveTo(port.position);
        parseWith(videoPortVocabulary, "VideoRecPort port", port.value.port);
        // With a single channel there is nothing for trackDst or angle to tell apart, so their
        // mere presence is an error.
        if (port.value.trackDst && channels == 1)
            error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "VideoRecPort trackDst infilled when number of video channels is 1");
        if (port.value.angle && channels == 1)
            error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "VideoRecPort angle infilled when number of video channels is 1");
        // The angle's word is looked up only where an angle is allowed, so a single-channel port
        // gets one error for it and not two.
        if (port.value.angle && channels != 1) parseWith(angleVocabulary, "VideoRecPort angle", *port.value.angle);
    }
    if (format.VideoFrame) {
        const auto& frame = format.VideoFrame->value;
        moveTo(format.VideoFrame->position);
        // Length and vocabulary are tested independently, so an overlong codec name that is also
        // unknown gives two findings.
        if (frame.videoCodec.size() > 64)
            reportLengthOver(m_handler, E_XMLVALIDATOR_NRT_INVALID, "VideoFrame", "videoCodec", frame.videoCodec, 64);
        parseWith(videoCodecVocabulary, "VideoFrame videoCodec", frame.videoCodec);
        if (frame.clipBegin != 0) warning(E_XMLVALIDATOR_NRT_DEPRECATED, "VideoFrame clipBegin is deprecated");
    }
    // The ports and the frame have moved the locator; without this step back, a missing
    // VideoLayout would be reported at the last of them.
    moveTo(nrt.VideoFormat->position);
    if (!format.VideoLayout && channels != 0)
        error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "VideoFormat VideoLayout missing when number of video channels is " + c);
}

void NonRealTimeMetaValidator::checkAudioFormat(const NonRealTimeMeta& nrt) {
    if (!nrt.AudioFormat) return;
    const auto& format = nrt.AudioFormat->value;
    moveTo(nrt.AudioFormat->position);
    // Tested before the loop moves the locator, so the finding points at AudioFormat itself. The
    // ports are still checked one by one after a mismatch.
    if (format.numOfChannel != format.AudioRecPort.size())
        error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY,
              "AudioFormat numOfChannel inconsistent with AudioRecPort instances. numOfChannel: '" +
                  str(format.numOfChannel) + "'. AudioRecPort instances: '" +
                  str(static_cast<std::int64_t>(format.AudioRecPort.size())) + "'");
    for (const auto& port : format.AudioRecPort) {
        moveTo(port.position);
        parseWith(audioPortVocabulary, "AudioRecPort port", port.value.port);
        parseWith(audioCodecVocabulary, "AudioRecPort audioCodec", port.value.audioCodec);
        const auto& rate = port.value.samplingRate;
        // A rate marked unknown is accepted without looking at its number. Otherwise only 48000
        // and 96000 pass, so 44100 is reported.
        if (!rate.unknown && rate.rate != 48000 && rate.rate != 96000)
            error(E_XMLVALIDATOR_NRT_INVALID, "AudioRecPort samplingRate invalid value: '" + str(rate.rate) + "'");
    }
}

// Requires captureFps for the two modes named in the message. Only its presence is tested here,
// not its value.
void NonRealTimeMetaValidator::checkRecordingMode(const NonRealTimeMeta& nrt) {
    if (!nrt.RecordingMode) return;
    try {
        moveTo(nrt.RecordingMode->position);
        const std::uint32_t mode = parseWith(recordingModeVocabulary, "RecordingMode", nrt.RecordingMode->value.type);
        // The codes are looked up by name, so this rule holds no numbers that would have to follow
        // the vocabulary.
        const std::uint32_t slowAndQuick = recordingModeTypes().at("slowAndQuickMotion");
        const std::uint32_t speedRamp = recordingModeTypes().at("speedRamp");
        if (mode != slowAndQuick && mode != speedRamp) return;
        // The locator goes as deep as the record allows: to VideoFrame, or else to VideoFormat.
        // With no VideoFormat it is cleared, as it would otherwise still point at RecordingMode.
        if (nrt.VideoFormat) {
            moveTo(nrt.VideoFormat->position);
            if (const auto& frame = nrt.VideoFormat->value.VideoFrame) {
                moveTo(frame->position);
                if (frame->value.captureFps) return;
            }
        } else {
            clearPosition();
        }
        error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY,
              "VideoFormat VideoFrame captureFps missing when RecordingMode type is 'slowAndQuickMotion' or 'speedRamp'");
    } catch (const util::assertion_failure&) {
        // A mode this rule cannot read is left to the vocabulary finding.
    }
}

void NonRealTimeMetaValidator::checkRelevantFiles(const NonRealTimeMeta& nrt) {
    for (const auto& entry : nrt.RelevantFiles) {
        const auto& related = entry.value;
        moveTo(entry.position);
        // Either a umid or a file is enough to identify the related item; only an entry with
        // neither is an error.
        if (!related.umid && !related.file)
            error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, "RelevantFiles RelatedTo file missing when umid is missing");
        // The relation is optional, and an entry without one has passed all its tests by now.
        if (!related.rel) continue;
        const std::string head = "RelevantFiles RelatedTo rel: '" + *related.rel + "' - ";
        RelationKind kind;
        try {
            kind = parseRelationKind(*related.rel);
        } catch (const util::assertion_failure& failure) {
            // An unreadable relation is reported and ends the checks for this entry only; the loop
            // goes on with the next.
            error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, head + "invalid (" + failure.what() + ")");
            continue;
        }
        // Code 0 means the text could be parsed but names no known type, which earns a warning
        // where unparsable text earns an error. Codes 7 to 9 are accepted only if the record has a
        // Stereoscopic3D element.
        if (kind.code == 0)
            warning(E_XMLVALIDATOR_NRT_UNDOCUMENTED, head + "unknown type");
        else if (isStereoRelation(kind.code) && !nrt.Stereoscopic3D)
            error(E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, head + "when Stereoscopic3D not described");
    }
}

}  // namespace lumbra
