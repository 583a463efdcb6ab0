// The clip's per-frame LTC and body UMIDs against those the NRT change tables describe.

#include <cstdint>
#include <cstdio>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/companion/body_umid_change_table.h"
#include "core/companion/ltc_change_table.h"
#include "core/companion/nrt_validator.h"
#include "core/mxf/mxf_value_helpers.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

// Pads to at least two digits, so 7 becomes "07"; a value of 100 or more is widened, not cut.
std::string two(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u", value);
    return buffer;
}

// The first frame to compare, after the preroll the master metadata declares.
std::size_t prerollOf(const ClipMediaMetadata& clip) {
    // Without master metadata no preroll is known, so comparison starts at frame 0. A negative
    // origin is treated the same way, because the cast would turn it into a huge index.
    if (!clip.masterMetadata) return 0;
    const std::int64_t origin = clip.masterMetadata->getOrigin();
    return origin > 0 ? static_cast<std::size_t>(origin) : 0;
}

// Only a non-extended UMID of exactly 32 zero bytes counts as null; zeros of another length or
// with the extended flag count as present.
bool isNullUmid(const FrameUmid& umid) {
    if (umid.extended != 0 || umid.bytes.size() != 32) return false;
    for (std::uint8_t byte : umid.bytes)
        if (byte != 0) return false;
    return true;
}

Umid umidOf(const FrameUmid& frame) {
    return Umid{static_cast<std::uint32_t>(frame.extended), std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.end())};
}

// The kind has to match as well as the bytes, so an extended and a basic UMID are never equal.
bool sameUmid(const FrameUmid& frame, const Umid& umid) {
    return static_cast<std::uint32_t>(frame.extended) == umid.kind && frame.bytes == umid.bytes;
}

}  // namespace

// Writes upper-case hex pairs joined by dots, so the bytes 0x06 0x0A give "06.0A". A size of zero
// gives empty text without reading the pointer.
std::string dottedUmidText(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i != 0) text += '.';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// The bytes run from frames to hours, each as packed decimal with flag bits above the tens, and
// are printed in reverse. With a factor of 1 and no drop flag, 0x12 0x34 0x56 0x01 gives
// "01:56:34:12".
std::string formatTimecodeText(const std::uint8_t bytes[4], truv::MXFRational editRate) {
    std::uint8_t factor = 0;
    const std::uint16_t base = velk::veridane::roundedTimecodeBase(editRate, factor);
    // A units nibble above 9 would carry into the tens and look plausible: 0x1B would print as 21.
    // All four bytes are therefore checked before any is turned into text.
    for (int i = 0; i < 4; ++i) util::assert_true((bytes[i] & 0x0F) < 10, "valid decimal units");
    // The mask strips flags that share the byte with the tens digit: 0x52 in byte 0 is frame 12
    // with the drop flag set.
    const auto digits = [&](int i, std::uint8_t tensMask) {
        return static_cast<unsigned>((bytes[i] & 0x0F) + 10 * ((bytes[i] >> 4) & tensMask));
    };
    const bool drop = (bytes[0] & 0x40) != 0;
    const std::uint32_t index = timecodeFlagBits(bytes, roundedTimecodeBaseCode(base), factor);
    std::string last = drop ? ";" : ":";
    // With a factor of 2, two frames carry the same digits, and only the last separator tells them
    // apart. Comparing the texts relies on this.
    if (factor == 2) last = drop ? (index == 1 ? ";" : ",") : (index == 1 ? ":" : ".");
    std::string text = two(digits(3, 0x3)) + ":" + two(digits(2, 0x7)) + ":" + two(digits(1, 0x7)) + last +
                       two(digits(0, 0x3));
    // Above a factor of 2 the separators can't number the frames, so the index is appended, for
    // example ".03".
    if (factor > 2) text += "." + two(index);
    return text;
}

// The clip's own rate wins. Otherwise the rate is built from the LTC table: tcFps 30 with
// halfStep, subFrames 1 and drop frame gives n = 60 and a rate of 60000/1001.
truv::MXFRational frameCheckEditRate(const NonRealTimeMeta& nrt, const ClipMediaMetadata& clip) {
    if (clip.masterMetadata) return clip.masterMetadata->getEditRate();
    const auto& table = nrt.LtcChangeTable.value;
    const std::int64_t n = std::int64_t{table.subFrames} * (table.halfStep ? 2 : 1) * table.tcFps;
    const bool drop = table.dropFrame();
    const std::int64_t numerator = drop ? n * 1000 : n;
    // A rate the record cannot hold is no rate: the checks that use it say so.
    if (numerator <= 0 || numerator > INT32_MAX) return truv::MXFRational{0, 1};
    return truv::MXFRational{static_cast<std::int32_t>(numerator), drop ? 1001 : 1};
}

// Steps through the clip's frames and the table together, comparing printed timecodes. The walk
// ends at the first mismatch or underrun, so a table shifted by one frame yields one error and not
// one for each frame.
void NonRealTimeMetaValidator::checkLtcChangeTable(const NonRealTimeMeta& nrt, const ClipMediaMetadata& clip,
                                                   const std::string& source) {
    const auto& table = nrt.LtcChangeTable;
    moveTo(table.position);
    const bool dropFrame = table.value.dropFrame();
    if (clip.masterMetadata && clip.masterMetadata->isDropFrame() != dropFrame)
        inconsistent("LtcChangeTable LtcChange calculated drop frame", source, booleanText(dropFrame),
                     booleanText(clip.masterMetadata->isDropFrame()));
    try {
        const truv::MXFRational rate = frameCheckEditRate(nrt, clip);
        LTCChangeTableCalculator calculator;
        calculator.initialise(table.value, rate);
        calculator.setErrorHandler(m_handler);
        std::size_t at = prerollOf(clip);
        // A clip shorter than its declared preroll is reported and then compared from its first
        // frame: an origin of 10 with 8 frames takes this path.
        if (clip.frames.size() < at) {
            error(E_XMLVALIDATOR_NRT_INVALID, "no preroll timecodes");
            at = 0;
        }
        // This flag is shared by the loop and the overrun test after it, so the warning appears
        // once at most.
        bool cannotReported = false;
        const auto cannotCalculate = [&]() {
            if (cannotReported) return;
            cannotReported = true;
            warning(E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE,
                    "LtcChangeTable frame: " + std::to_string(calculator.frame()) + " cannot calculate timecode");
        };
        // Declared outside the loop because the overrun test needs to know whether all of Duration
        // was covered.
        std::uint64_t i = 0;
        for (; at < clip.frames.size() && i < nrt.Duration.value; ++at, ++i) {
            const auto& ltc = clip.frames[at].userTimecode;
            const std::string clipText = ltc ? formatTimecodeText(ltc->data(), rate) : std::string();
            // The calculator advances even for clip frames without a timecode, or the two sides
            // would drift apart. Once the table has run out, only a frame that has a timecode
            // proves an underrun.
            if (!calculator.advance()) {
                if (clipText.empty()) continue;
                error(E_XMLVALIDATOR_NRT_INCONSISTENT, "LtcChangeTable underruns " + source + " at timecode: '" + clipText + "'");
                return;
            }
            const std::optional<LtcWord> ours = calculator.timecodeAt();
            if (clipText.empty()) continue;
            if (!ours) {
                cannotCalculate();
                continue;
            }
            const std::string text = formatTimecodeText(ours->data(), rate);
            if (text != clipText) {
                error(E_XMLVALIDATOR_NRT_INCONSISTENT, "LtcChangeTable frame: " + std::to_string(calculator.frame()) +
                                                           " inconsistent with " + source + ". NRT: '" + text + "'. " +
                                                           source + ": '" + clipText + "'");
                return;
            }
        }
        // An overrun can only be judged if the clip supplied every frame of Duration. With a
        // Duration of 100 the loop has advanced 100 times, and this call asks for a 101st.
        if (i < nrt.Duration.value || !calculator.advance()) return;
        if (const std::optional<LtcWord> ours = calculator.timecodeAt())
            error(E_XMLVALIDATOR_NRT_INCONSISTENT, "LtcChangeTable overruns " + source + " at frame: " +
                                                       std::to_string(calculator.frame()) + " timecode: '" +
                                                       formatTimecodeText(ours->data(), rate) + "'");
        else
            cannotCalculate();
    } catch (const std::runtime_error& failure) {
        // Runtime errors raised while the table is set up or walked become a finding here, so the
        // remaining checks still run.
        error(E_XMLVALIDATOR_NRT_INVALID, std::string("LtcChangeTable - invalid (") + failure.what() + ")");
    }
}

void NonRealTimeMetaValidator::checkBodyUmidChangeTables(const NonRealTimeMeta& nrt, const ClipMediaMetadata& clip,
                                                         const std::string& source) {
    // With no tables there is nothing to compare, so the first non-null UMID in the clip, preroll
    // included, gives one warning and ends the check.
    if (nrt.BodyUmidBasicChangeTable.empty() && nrt.BodyUmidWhenChangeTable.empty() &&
        nrt.BodyUmidWhereChangeTable.empty() && nrt.BodyUmidWhoChangeTable.empty()) {
        for (const auto& frame : clip.frames) {
            if (!frame.umid || isNullUmid(*frame.umid)) continue;
            warning(E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE,
                    "BodyUMIDs present in " + source + " but no BodyUmidChangeTables in NRT");
            return;
        }
        return;
    }
    clearPosition();
    BodyUMIDChangeTableCalculator calculator(frameCheckEditRate(nrt, clip));
    calculator.setErrorHandler(m_handler);
    // One line for a run of differing frames, however long: the first and how many.
    std::string firstDifference;
    // Kept outside the lambda, since named may swallow an exception partway through; differences
    // counted before that are still reported below.
    std::uint64_t differing = 0;
    named("BodyUmidChangeTables", m_nrtFile, "the change tables", [&] {
        calculator.initialise(nrt.BodyUmidBasicChangeTable, nrt.BodyUmidWhenChangeTable,
                              nrt.BodyUmidWhereChangeTable, nrt.BodyUmidWhoChangeTable);
        std::size_t at = prerollOf(clip);
        if (clip.frames.size() < at) {
            error(E_XMLVALIDATOR_NRT_INVALID, "no preroll UMIDs");
            at = 0;
        }
        bool cannotReported = false;
        for (std::uint64_t i = 0; at < clip.frames.size() && i < nrt.Duration.value; ++at, ++i) {
            // Advances before any frame is skipped, to stay in step with the clip. An exhausted
            // table is not treated as an underrun here; the lookup that follows decides.
            calculator.advance();
            const std::optional<Umid> ours = calculator.bodyUmidAt();
            const auto& theirs = clip.frames[at].umid;
            if (!theirs) continue;
            if (!ours) {
                if (!cannotReported)
                    warning(E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE,
                            "BodyUmidChangeTables frame: " + std::to_string(calculator.frame()) +
                                " cannot calculate body UMID");
                cannotReported = true;
                continue;
            }
            if (sameUmid(*theirs, *ours)) continue;
            // An inexact match is accepted only when the calculator reports a unit rate mismatch;
            // otherwise any differing byte counts.
            if (calculator.unitRateMismatch() && calculator.isSimilar(*ours, umidOf(*theirs))) continue;
            // Text is built for the first difference only; later ones just raise the count, as in
            // " - 3 frames differ in all".
            if (differing++ == 0)
                firstDifference = "BodyUmidChangeTables frame: " + std::to_string(calculator.frame()) +
                                  " inconsistent with " + source + ". NRT: '" +
                                  dottedUmidText(ours->bytes.data(), ours->bytes.size()) + "'. " + source + ": '" +
                                  dottedUmidText(theirs->bytes.data(), theirs->bytes.size()) + "'";
        }
    });
    if (differing == 1) error(E_XMLVALIDATOR_NRT_INCONSISTENT, firstDifference);
    if (differing > 1)
        error(E_XMLVALIDATOR_NRT_INCONSISTENT,
              firstDifference + velk::veridane::detailed(" - %1% frames differ in all", differing));
}

}  // namespace lumbra
