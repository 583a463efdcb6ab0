/*
 * Explains in one English sentence why the disc writer refused a clip. refusalFactsOf collects
 * what is known of the file into a RefusalFacts, and refusalReason takes those facts with the
 * writer's error point and code and walks a fixed table of rows. A row that matches calls its
 * probe, which gives a sentence when the facts bear out its cause and an empty optional when they
 * do not, and then the walk goes on to later rows. The probes keep no state and read the facts
 * alone, so the order of the rows decides which of several possible causes is named. If no row
 * answers, a general closing sentence is returned.
 */
#include "core/api/writer_refusal.h"

#include <algorithm>
#include <cstdio>
#include "core/api/MXFStatistics.h"
#include "core/api/catalogue.h"
#include "writer/base/error_points.h"
#include "writer/base/klv_keys.h"
#include "core/util/edit_rate.h"

namespace velk {
namespace veridane {

namespace {

namespace ep = NorlWriter::errorpoint;
using Detail = NorlWriter::RefusalDetail;
using Kind = Detail::Kind;
using Line = std::optional<std::string>;
using Probe = Line (*)(const RefusalFacts&);

constexpr std::uint32_t kKagUnit = 512;
// The values of videoKind that the probes tell apart; pictureName gives each its text, and another
// value becomes "this picture format".
constexpr std::uint32_t kVideoD10 = 1, kVideoMpeg2 = 3, kVideoAvc = 6;

// "25", "29.97", "59.94": the rate as a user reads it.
std::string fpsText(const truv::MXFRational& rate) {
    // A whole rate skips the formatting below, so 25/1 gives "25" directly.
    if (rate.denominator == 1) return std::to_string(rate.numerator);
    char text[32];
    // Two decimals round the 1000/1001 rates: 30000/1001 gives "29.97" and 24000/1001 gives
    // "23.98".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rate.numerator) / rate.denominator);
    // Zeros go first and the point after them. 50000/1000 prints as "50.00", becomes "50." and
    // then "50"; the point stops the loop, so a rate such as 100.00 keeps the zeros of its whole
    // part.
    std::string s(text);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string hexByte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The guard for the probes that divide by the rate: tooShort divides by the denominator and
// frameSound by the numerator, so both must be above zero. A rate with either part at zero or
// below counts as unknown.
bool rateKnown(const RefusalFacts& f) { return f.editRate.numerator > 0 && f.editRate.denominator > 0; }

// 50p and 59.94p/60p, where the disc layout keeps frames in pairs.
bool highRate(const RefusalFacts& f) {
    // Interlaced clips never count as high rate, whatever their edit rate, and neither does a clip
    // of unknown rate.
    if (!rateKnown(f) || !f.progressive) return false;
    const std::int64_t n = util::editRateCeiling(f.editRate);
    return n == 50 || n == 60;
}

// The name of the picture coding of an H.264 label (bytes 13 and 14), empty for another label.
std::string avcCodingName(const truv::KLVKey& label) {
    // Pairs are looked up as they stand in bytes 13 and 14 of the label: 0x32, 0x31 gives
    // "AVC-Intra 100". The names beginning with "AVC-Intra " also decide the class test in
    // isAvcIntraClassName, so a change of their wording changes which clips are refused by name.
    static const struct {
        std::uint8_t b13, b14;
        const char* name;
    } names[] = {
        {0x31, 0x10, "Constrained Baseline"}, {0x31, 0x20, "Main"}, {0x31, 0x30, "Extended"},
        {0x31, 0x40, "High"}, {0x31, 0x50, "High 10"}, {0x31, 0x60, "High 4:2:2"}, {0x31, 0x70, "High 4:4:4"},
        {0x32, 0x20, "High 10 Intra"}, {0x32, 0x21, "AVC-Intra 50"}, {0x32, 0x30, "High 4:2:2 Intra"},
        {0x32, 0x31, "AVC-Intra 100"}, {0x32, 0x32, "AVC-Intra 200"}, {0x32, 0x40, "High 4:4:4 Intra"},
        {0x32, 0x50, "CAVLC 4:4:4 Intra"},
    };
    // The first seven bytes of the label. Byte 7 lies between the two compared ranges and is left
    // out of the comparison, since it carries the registry version in a SMPTE label, and labels
    // that differ only there must give the same name.
    static const std::uint8_t h264[] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01};
    // Bytes 8 to 12, which place the label in the H.264 family. Without this test another coding
    // that happens to hold the same bytes 13 and 14 would get an H.264 name.
    static const std::uint8_t family[] = {0x04, 0x01, 0x02, 0x02, 0x01};
    if (!std::equal(std::begin(h264), std::end(h264), label.bytes.begin()) ||
        !std::equal(std::begin(family), std::end(family), label.bytes.begin() + 8))
        return std::string();
    for (const auto& n : names)
        if (label.bytes[13] == n.b13 && label.bytes[14] == n.b14) return n.name;
    // An H.264 label with an unlisted pair also gives the empty name, so a caller cannot tell it
    // from a label of another family.
    return std::string();
}

// rfind with position 0 can match only at the start, which makes it a prefix test. "High 10 Intra"
// and "High 4:2:2 Intra" therefore do not pass, though they are intra codings too.
bool isAvcIntraClassName(const std::string& name) { return name.rfind("AVC-Intra ", 0) == 0; }

// For an interlaced clip the display height is taken as that of one field and doubled: 540 gives
// 1080. A progressive height is used as it is.
std::uint32_t frameHeight(const RefusalFacts& f) {
    return f.progressive ? f.displaySize.second : 2 * f.displaySize.second;
}

// What the picture is, as the summary line and a user name it: "AVC-Intra 100 1920x1080".
std::string pictureName(const RefusalFacts& f) {
    std::string name;
    switch (f.videoKind) {
    case kVideoD10: name = "D-10"; break;
    case kVideoMpeg2: name = "MPEG-2 long GOP"; break;
    case kVideoAvc: {
        const std::string coding = avcCodingName(f.pictureCoding);
        // An AVC-Intra class stands alone, as in "AVC-Intra 100"; another known coding gets the
        // prefix, as in "H.264 High 4:2:2"; an unknown one is plain "H.264".
        name = coding.empty() ? "H.264" : isAvcIntraClassName(coding) ? coding : "H.264 " + coding;
        break;
    }
    default: name = "this picture format"; break;
    }
    // A width of zero means the size is not known, and the name then ends without one.
    if (f.displaySize.first > 0)
        name += " " + std::to_string(f.displaySize.first) + "x" + std::to_string(frameHeight(f));
    return name;
}

// The frames the writer counted when it judged the duration; else the header's.
std::int64_t countedFrames(const RefusalFacts& f) {
    return f.detail.kind == Kind::Duration ? f.detail.value : f.duration;
}

// Names a clip below the two-second minimum. A negative count means the length is unknown and
// gives no line, while a count of 0 is a real length and is reported. rateKnown is tested before
// the division that follows.
Line tooShort(const RefusalFacts& f) {
    const std::int64_t frames = countedFrames(f);
    if (frames < 0 || !rateKnown(f)) return std::nullopt;
    // Two seconds, counted in whole frames.
    const std::int64_t minimum =
        (2LL * f.editRate.numerator + f.editRate.denominator - 1) / f.editRate.denominator;
    // The minimum is rounded up by adding the denominator less one. At 25/1 it is 50; at
    // 30000/1001 it is 61000 / 1001 = 60, because two seconds last 59.94 frames. A clip of exactly
    // the minimum is not too short.
    if (frames >= minimum) return std::nullopt;
    // Both numbers are given only when the body and the header disagree. The verdict rests on the
    // counted frames, so a user who sees only the header's longer duration would find the shorter
    // sentence false.
    if (f.detail.kind == Kind::Duration && f.duration >= 0 && f.duration != frames)
        return detailed("the body holds %1% frames (the header gives %2%): the disc layout records at least %3% at "
                        "%4% fps",
                        frames, f.duration, minimum, fpsText(f.editRate));
    return detailed("%1% frames: the disc layout records at least %2% at %3% fps", frames, minimum,
                    fpsText(f.editRate));
}

// Speaks only for a positive odd count at a high rate. It also serves as one of the header
// metadata rows, where an even clip must give no line so that the next cause is tried.
Line oddAtHighRate(const RefusalFacts& f) {
    const std::int64_t frames = countedFrames(f);
    if (!highRate(f) || frames <= 0 || frames % 2 == 0) return std::nullopt;
    return detailed("the clip has %1% frames at %2%; the disc layout records an even number", frames,
                    frameRateText(f.editRate, f.progressive));
}

// The frames past the header's duration go in pairs at 50p and 59.94p.
Line oddOverrun(const RefusalFacts& f) {
    // The two counts come from the writer's own judgement of the duration, so without that detail
    // there is nothing to compare. If the header's duration is negative, that is unknown, the
    // detail's value2 is shown in its place.
    if (f.detail.kind != Kind::Duration || !highRate(f)) return std::nullopt;
    return detailed("the body holds %1% frames at %2% and the header gives %3%; the disc layout records a "
                    "difference of an even number of frames at that rate",
                    f.detail.value, frameRateText(f.editRate, f.progressive),
                    f.duration >= 0 ? f.duration : f.detail.value2);
}

Line kagNotRead(const RefusalFacts& f) {
    // Zero needs its own test, because 0 % 512 is 0 and would pass as a multiple. So 0, 1 and 256
    // are named, while 512 and 1024 give no line and let the next row speak. A header whose KAG
    // was not read gives no line either.
    if (!f.headerKag || (*f.headerKag != 0 && *f.headerKag % kKagUnit == 0)) return std::nullopt;
    return detailed("the header partition is laid out on a KAG of %1%; the disc layout reads files laid out on a "
                    "KAG of 512 or a multiple of it",
                    *f.headerKag);
}

// The analysis reads the header's first 512 bytes as the partition pack and its fill.
Line insidePackArea(const RefusalFacts& f) {
    if (f.detail.kind != Kind::PackArea) return std::nullopt;
    // The primer pack is only a more exact name for the same finding, so it is tried first; any
    // other key is called a KLV.
    if (NorlWriter::isPrimerPackKey(f.detail.key.data()))
        return detailed("the primer pack begins at byte %1%, inside the header partition's first 512 bytes; the disc "
                        "writer reads those bytes as the partition pack and its fill, and the header metadata from "
                        "byte 512",
                        f.detail.offset);
    return detailed("a KLV begins at byte %1%, inside the header partition's first 512 bytes; the disc writer reads "
                    "those bytes as the partition pack and its fill, and the header metadata from byte 512",
                    f.detail.offset);
}

Line unresolvedReference(const RefusalFacts& f) {
    if (!f.unresolvedReference) return std::nullopt;
    return detailed("the header metadata refers to a set it does not hold; the disc writer resolves every "
                    "reference of the header");
}

Line notAnAvcIntraClass(const RefusalFacts& f) {
    if (f.videoKind != kVideoAvc) return std::nullopt;
    const std::string coding = avcCodingName(f.pictureCoding);
    // An empty name means the coding could not be told, and calling it "not an AVC-Intra class"
    // would then be unfounded. The probe leaves such a clip to the rows after it.
    if (coding.empty() || isAvcIntraClassName(coding)) return std::nullopt;
    return detailed("H.264 %1% is not an AVC-Intra class; the disc layout records HD H.264 pictures of an AVC-Intra "
                    "class only",
                    coding);
}

Line d10Sound(const RefusalFacts& f) {
    if (f.videoKind != kVideoD10) return std::nullopt;
    const std::uint32_t n = f.channelCount, bits = f.quantizationBits;
    // Channels and bits are judged as a pair: 8 of 24 bits is named just as 2 of 16 bits is,
    // although 8 channels and 24 bits each occur in an accepted pair.
    if ((n == 8 && bits == 16) || (n == 4 && bits == 24)) return std::nullopt;
    return detailed("the D-10 sound has %1% channel(s) of %2% bits; the disc layout records D-10 with 8 channels of "
                    "16 bits or 4 of 24 bits",
                    n, bits);
}

Line mpeg2WithoutBitRate(const RefusalFacts& f) {
    // A bit rate of 0 stands for one the header does not give.
    if (f.videoKind != kVideoMpeg2 || f.bitRate != 0) return std::nullopt;
    return detailed("the header gives the MPEG-2 picture no bit rate; the disc writer tells the MPEG-2 formats "
                    "apart by the header's bit rate");
}

Line severalChannelsInATrack(const RefusalFacts& f) {
    // D-10 is left out here; its sound is judged by d10Sound on the total channel count instead.
    if (f.videoKind != kVideoMpeg2 && f.videoKind != kVideoAvc) return std::nullopt;
    const auto most = std::max_element(f.trackChannels.begin(), f.trackChannels.end());
    // With no tracks max_element returns the end iterator, so that test must come before the
    // dereference. Tracks of 1, 1 and 2 channels give 2, the largest count.
    if (most == f.trackChannels.end() || *most <= 1) return std::nullopt;
    if (f.trackChannels.size() == 1)
        return detailed("one sound track carries %1% channels; the disc layout records one channel per track", *most);
    return detailed("a sound track carries %1% channels; the disc layout records one channel per track", *most);
}

// The combination as the check read it: always true of a clip the format check refused.
Line combinationNotRecorded(const RefusalFacts& f) {
    // With a known rate this probe has an answer for every clip, so it must follow the probes of a
    // single cause in the format check rows; placed earlier it would hide them.
    if (!rateKnown(f)) return std::nullopt;
    return detailed("the disc layout does not record %1% at %2% with %3% sound channels of %4% bits", pictureName(f),
                    frameRateText(f.editRate, f.progressive), f.channelCount, f.quantizationBits);
}

// The walk stops at a closed footer only; an open one is stepped over as any other KLV.
Line openFooter(const RefusalFacts& f) {
    if (!f.footerKey) return std::nullopt;
    const std::uint8_t* k = f.footerKey->bytes.data();
    // Only a key that is a footer of some status but not a closed one is named. A closed footer
    // has no fault of this kind and passes to footerCounts. Byte 14 of the key is the status shown
    // in the sentence.
    if (!NorlWriter::isAnyFooterPartitionKey(k) || NorlWriter::isFooterPartitionKey(k)) return std::nullopt;
    return detailed("the footer partition at byte %1% is marked open (%2%); the disc writer reads only a closed "
                    "footer partition (0x02 or 0x04) and found none",
                    f.footerAt, hexByte(k[14]));
}

Line footerCounts(const RefusalFacts& f) {
    if (!f.hasFooter) return detailed("the file has no footer partition; the disc writer reads the clip's footer");
    // One count above zero is enough for the sentence, and both are printed so that the reader
    // sees which one it is. With both at zero these counts explain nothing.
    if (f.footerHeaderBytes == 0 && f.footerIndexBytes == 0) return std::nullopt;
    return detailed("the footer partition pack counts %1% bytes of header metadata and %2% bytes of index table that "
                    "the file does not hold after it; the disc writer reads the footer by these counts",
                    f.footerHeaderBytes, f.footerIndexBytes);
}

// The GOP probes read the detail's numbers only under this test. Under another kind the same
// fields hold other things, such as a frame count, so the probes fall back to a sentence without
// the measured number.
bool gopDetail(const RefusalFacts& f) { return f.detail.kind == Kind::Gop; }

Line tooManyP(const RefusalFacts& f) {
    if (!rateKnown(f)) return std::nullopt;
    // Here value is the number of P pictures found and value2 the limit the writer applied. A
    // limit that is not above zero was not given, and the limit below is used instead.
    if (gopDetail(f) && f.detail.value2 > 0)
        return detailed("a GOP holds %1% P pictures; the disc layout records at most %2% a GOP at %3%", f.detail.value,
                        f.detail.value2, frameRateText(f.editRate, f.progressive));
    // The limit is 3 P pictures at a high rate and 4 otherwise. The single argument fills both
    // places marked %1%.
    const int most = highRate(f) ? 3 : 4;
    return detailed("a GOP holds more than %1% P pictures; the disc layout records at most %1% a GOP at %2%", most,
                    frameRateText(f.editRate, f.progressive));
}

Line notOneI(const RefusalFacts& f) {
    if (gopDetail(f) && f.detail.value != 1)
        return detailed("a GOP holds %1% I pictures; the disc layout records one I picture a GOP", f.detail.value);
    return detailed("a GOP does not hold exactly one I picture; the disc layout records one I picture a GOP");
}
Line thirdB(const RefusalFacts& f) {
    // Only a count above the limit of two may be printed; otherwise the sentence would refute
    // itself.
    if (gopDetail(f) && f.detail.value > 2)
        return detailed("a GOP has %1% B pictures in a row; the disc layout records at most two", f.detail.value);
    return detailed("a GOP has more than two B pictures in a row; the disc layout records at most two");
}
Line codingType(const RefusalFacts& f) {
    if (gopDetail(f))
        return detailed("a picture has the coding type %1%, which is none of I (1), P (2) or B (3); the disc layout "
                        "records I, P and B pictures only",
                        f.detail.value);
    return detailed("a picture has a coding type other than I, P or B; the disc layout records I, P and B pictures "
                    "only");
}
Line noStartCode(const RefusalFacts& f) {
    // A negative frame number means the frame is not known, and frame 0 is a valid first frame.
    if (gopDetail(f) && f.detail.frame >= 0)
        return detailed("the picture element of frame %1% does not begin with an MPEG-2 start code; the disc layout "
                        "records whole MPEG-2 pictures",
                        f.detail.frame);
    return detailed("a picture element does not begin with an MPEG-2 start code; the disc layout records whole MPEG-2 "
                    "pictures");
}
Line tooManyPictures(const RefusalFacts& f) {
    if (gopDetail(f) && f.detail.value2 > 0)
        return detailed("a GOP holds more than %1% pictures; the disc layout records at most %1% in one GOP",
                        f.detail.value2);
    return detailed("a GOP holds more pictures than the disc layout records in one GOP");
}
Line openStart(const RefusalFacts&) {
    return detailed("the clip begins with B pictures of an open GOP, which need pictures before the clip; the disc "
                    "layout records a clip whose first pictures need none before it");
}

// The picture book refuses by the same rules as the stream writer: its detail names the rule.
Line gopAtQueue(const RefusalFacts& f) {
    if (gopDetail(f)) {
        // These codes pair with the same probes as the numbers 3 to 12 of the ep::A(10, n) rows in
        // the table; a change to one mapping needs the same change in the other. A code with no
        // case here gets the general sentence below.
        switch (f.detail.code) {
        case 3: return noStartCode(f);
        case 4: case 6: case 12: return notOneI(f);
        case 5: case 9: case 10: return codingType(f);
        // tooManyP gives no line when the rate is unknown, and that empty result is passed on as
        // it is, without the general sentence below.
        case 7: return tooManyP(f);
        case 8: return thirdB(f);
        case 11: return tooManyPictures(f);
        default: break;
        }
    }
    return detailed("a picture does not fit the GOP structure the disc layout records");
}

Line frameSound(const RefusalFacts& f) {
    if (!rateKnown(f)) return std::nullopt;
    // A track of two channels holds twice a frame's samples: its channels, not its length, are refused.
    if (const Line channels = severalChannelsInATrack(f)) return channels;
    // For sound samples the detail's fields mean: offset the frame number, code the channel, value
    // the samples found and value2 the samples expected.
    const Detail& d = f.detail;
    if (d.kind == Kind::SoundSamples) {
        // A negative expected count says that the writer has none for this rate, so it must be
        // caught before the comparison, where any real count would look like too many.
        if (d.value2 < 0)
            return detailed("the disc writer knows no count of sound samples for a frame at %1% fps; it records no "
                            "sound at that rate",
                            fpsText(f.editRate));
        if (d.value > d.value2)
            return detailed("frame %1% carries %2% sound samples on channel %3%, more than the %4% (48 kHz) a frame at "
                            "%5% fps lasts; the disc layout records every frame's sound at its length",
                            d.offset, d.value, d.code, d.value2, fpsText(f.editRate));
        return detailed("frame %1% carries %2% sound samples on channel %3%, fewer than the %4% (48 kHz) a frame at "
                        "%5% fps lasts; the disc layout records every frame's sound whole",
                        d.offset, d.value, d.code, d.value2, fpsText(f.editRate));
    }
    // At a whole rate every frame lasts the same count of 48 kHz samples; at 1000/1001 rates it varies.
    constexpr std::int64_t kSamplingRate = 48000;
    // Samples a frame are 48000 * denominator / numerator, kept in whole numbers to test for a
    // remainder. 25/1 gives 48000 / 25 = 1920. 30000/1001 gives 48048000 / 30000 = 1601.6, so no
    // single count can be named. 24000/1001 divides evenly into 2002 and does get its count.
    const std::int64_t perSecond = kSamplingRate * f.editRate.denominator;
    if (perSecond % f.editRate.numerator == 0)
        return detailed("a frame carries fewer than the %1% sound samples (48 kHz) a frame at %2% fps lasts; the disc "
                        "layout records every frame's sound whole",
                        perSecond / f.editRate.numerator, fpsText(f.editRate));
    return detailed("a frame carries fewer sound samples than a frame at %1% fps lasts; the disc layout records every "
                    "frame's sound whole",
                    fpsText(f.editRate));
}

// The KLV by what it is in the stream; the form as its first length byte and the bytes it spans.
Line lengthFormAt(const RefusalFacts& f) {
    const Detail& at = f.detail;
    const std::uint8_t* k = at.key.data();
    // The run-in is tested first because it explains a missing key at byte 0 better than the
    // general sentence that follows.
    if (at.offset == 0 && f.runIn > 0)
        return detailed("the file begins with a run-in of %1% bytes before its header partition; the disc writer "
                        "reads the file from byte 0, where no KLV key stands",
                        f.runIn);
    // Without a key the byte taken as the length form means nothing, so this test must come before
    // the form is read.
    if (!NorlWriter::isSmpteKey(k))
        return detailed("no KLV key stands at byte %1%, where the KLV before it ends; the disc writer reads a key and "
                        "a 4-byte BER length (0x83) at that offset",
                        at.offset);
    // Below 0x80 the byte is itself the length and the form spans 1 byte. Otherwise its low seven
    // bits count the bytes that follow: 0x83 spans 1 + 3 = 4 bytes and 0x87 spans 8.
    const int bytes = at.form < 0x80 ? 1 : 1 + (at.form & 0x7f);
    const std::string form = hexByte(at.form);
    // From here the tests differ only in the name they give the KLV; the last return covers a key
    // that none of them knows.
    if (NorlWriter::isPartitionPackKey(k))
        return detailed("the partition pack at byte %1% has its length in a %2%-byte form (%3%); the disc layout "
                        "reads only the 4-byte BER long form (0x83)",
                        at.offset, bytes, form);
    if (NorlWriter::isPrimerPackKey(k))
        return detailed("the primer pack at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads "
                        "only the 4-byte BER long form (0x83)",
                        at.offset, bytes, form);
    if (NorlWriter::isHeaderMetadataSetKey(k))
        return detailed("the header metadata set at byte %1% has its length in a %2%-byte form (%3%); the disc layout "
                        "reads only the 4-byte BER long form (0x83)",
                        at.offset, bytes, form);
    if (NorlWriter::isEditUnitItemKey(k))
        return detailed("the edit unit's item at byte %1% has its length in a %2%-byte form (%3%); the disc layout "
                        "reads only the 4-byte BER long form (0x83)",
                        at.offset, bytes, form);
    return detailed("the KLV at byte %1% has its length in a %2%-byte form (%3%); the disc layout reads only the "
                    "4-byte BER long form (0x83)",
                    at.offset, bytes, form);
}

Line berForm(const RefusalFacts& f) {
    // lengthFormAt always returns a sentence, so the general one below is used only when the
    // detail is of another kind.
    if (f.detail.kind == Kind::LengthForm) return lengthFormAt(f);
    return detailed("a KLV length is not written in the 4-byte BER long form (0x83); the disc layout reads that form "
                    "only");
}

Line footerBerForm(const RefusalFacts& f) {
    if (f.detail.kind == Kind::FooterLength) {
        const std::uint8_t form = f.detail.form;
        // The span is reckoned as in lengthFormAt: form 0x87 is an 8-byte form.
        return detailed("the footer partition pack at byte %1% has its length in a %2%-byte form (%3%); the disc "
                        "layout reads only the 4-byte BER long form (0x83)",
                        f.detail.offset, form < 0x80 ? 1 : 1 + (form & 0x7f), hexByte(form));
    }
    return detailed("the footer partition pack's length is not written in the 4-byte BER long form (0x83); the disc "
                    "layout reads that form only");
}

Line bodyKag(const RefusalFacts& f) {
    // The writer has already judged the KAG when it sets this kind, so the value is printed
    // without a second test against 512.
    if (f.detail.kind != Kind::BodyKag) return std::nullopt;
    return detailed("the body partition at byte %1% is laid out on a KAG of %2%; the disc layout reads files laid out "
                    "on a KAG of 512 or a multiple of it",
                    f.detail.offset, f.detail.value);
}

Line footerKag(const RefusalFacts& f) {
    if (f.detail.kind != Kind::FooterKag) return std::nullopt;
    return detailed("the footer partition at byte %1% is laid out on a KAG of %2%; the disc layout reads files laid "
                    "out on a KAG of 512 or a multiple of it",
                    f.detail.offset, f.detail.value);
}

// The edit unit the splitter refused, by what it lacked or held twice.
Line editUnit(const RefusalFacts& f) {
    // offset is the byte position in the file, value2 the frame number and value, where it is
    // used, the number of the sound element. The item is compared as exact text, so the strings
    // here must stay equal to those put into the detail.
    const Detail& d = f.detail;
    if (d.kind != Kind::EditUnit) return std::nullopt;
    if (d.item == "system item") {
        // Frame 0 gets its own wording, "the first edit unit", in place of a frame number.
        if (d.value2 == 0)
            return detailed("the first edit unit, at byte %1%, carries no system item; the disc layout records a "
                            "system item in every frame",
                            d.offset);
        return detailed("the edit unit at byte %1% (frame %2%) carries no system item; the disc layout records a "
                        "system item in every frame",
                        d.offset, d.value2);
    }
    if (d.item == "picture element")
        return detailed("the edit unit at byte %1% (frame %2%) carries no picture element; the disc layout records a "
                        "picture in every frame",
                        d.offset, d.value2);
    if (d.item == "sound element")
        return detailed("the edit unit at byte %1% (frame %2%) lacks a sound element of its %3% channels; the disc "
                        "layout records every channel in every frame",
                        d.offset, d.value2, f.channelCount);
    if (d.item == "second picture element")
        return detailed("frame %1% carries a second picture element, at byte %2%; the disc layout records one picture "
                        "a frame",
                        d.value2, d.offset);
    if (d.item == "sound element past the channels")
        return detailed("frame %1% carries a sound element numbered %2%, at byte %3%, past the clip's %4% sound "
                        "channels; the disc layout records the channels the header describes",
                        d.value2, d.value, d.offset, f.channelCount);
    // An item with none of these names gives no line; incompleteEditUnit then uses its general
    // sentence, while the rows that call this probe directly move on.
    return std::nullopt;
}

Line incompleteEditUnit(const RefusalFacts& f) {
    // The exact sentence wins if the detail has one; the general one lists the items that may be
    // lacking.
    if (const Line line = editUnit(f)) return line;
    return detailed("an edit unit lacks an item the disc layout records in every frame: its system item, its picture "
                    "or a sound channel");
}

// The engine refuses a picture element of no bytes; where it stands in the file it does not know.
Line emptyPicture(const RefusalFacts&) {
    return detailed("a picture element holds no bytes; the disc layout records a picture in every frame");
}

Line overMaximum(const RefusalFacts& f) {
    if (!rateKnown(f)) return std::nullopt;
    // value2 is the largest number of frames and a negative one is unknown. The clip's length is
    // taken from the header's duration if known, and from the detail's value otherwise.
    if (f.detail.kind == Kind::DiscFull && f.detail.value2 >= 0)
        return detailed("the clip has %1% frames at %2% fps, more than the %3% the disc layout records in one clip",
                        f.duration >= 0 ? f.duration : f.detail.value, fpsText(f.editRate), f.detail.value2);
    if (f.duration < 0) return std::nullopt;
    return detailed("the clip has %1% frames at %2% fps, more than the disc layout records in one clip", f.duration,
                    fpsText(f.editRate));
}

// The header analysis: the item or value the writer's import refused, as it read it.
constexpr std::int32_t kImportLength = -40101, kImportNoEubc = -40128, kImportDynamicItem = -40131,
                       kImportItemValue = -40132,
                       kJudgeCodec = -40903, kJudgeOrigin = -40905, kJudgeAudioBits = -40907,
                       kJudgeSamplingRate = -40910;

// The detail's code picks the sentence, and item, length, value and text fill it. A case that
// lacks what its sentence needs gives no line, which lets the later header metadata rows look for
// a cause in the facts.
Line headerItem(const RefusalFacts& f) {
    const Detail& d = f.detail;
    if (d.kind != Kind::HeaderItem) return std::nullopt;
    switch (d.code) {
    case kImportLength:
        if (d.item.empty()) return std::nullopt;
        // An MXF batch opens with two 4-byte numbers, its element count and element size. A value
        // of fewer than 8 bytes cannot hold both, so it is described by its length alone in the
        // next sentence.
        if (d.batch && d.length >= 8)
            return detailed("the header's %1% batch counts %2% elements of %3% bytes in a value of %4% bytes; the "
                            "disc writer copies a batch only when its count and size fill its value",
                            d.item, d.value, d.value2, d.length);
        return detailed("the header's %1% holds %2% bytes, fewer than its width; the disc writer reads every item at "
                        "its full width",
                        d.item, d.length);
    case kImportItemValue:
        if (d.item.empty()) return std::nullopt;
        if (d.missing)
            return detailed("the picture descriptor has no %1%; the disc writer's header analysis requires it", d.item);
        // A value wider than a number is named by its text (a label, a rational) or not at all.
        if (d.text.empty() && d.length > 8) return std::nullopt;
        // The text form is preferred, and the plain number serves when there is none.
        return detailed("the picture descriptor's %1% is %2%; the disc writer's header analysis refuses that value",
                        d.item, d.text.empty() ? std::to_string(d.value) : d.text);
    case kImportDynamicItem:
        // This code has a sentence only for an absent item; a present one with this code gives no
        // line.
        if (d.item.empty() || !d.missing) return std::nullopt;
        return detailed("the picture descriptor has no %1%; the disc writer's header analysis requires it", d.item);
    case kImportNoEubc:
        return detailed("the D-10 index table gives no edit unit byte count; the disc writer reads D-10 clips by their "
                        "constant edit unit size");
    case kJudgeAudioBits:
        return detailed("the sound tracks have %1% bits a sample; the disc layout records tracks of one quantization, "
                        "16 or 24 bits",
                        d.text);
    case kJudgeSamplingRate:
        return detailed("a sound track is sampled at %1% Hz; the disc layout records sound sampled at 48 kHz", d.value);
    case kJudgeOrigin:
        // Parity is tested first, and only at a high rate. At 59.94p an origin of 3 is reported as
        // odd although it lies within 0 to 16, while an origin of 20 gets the range sentence.
        // Testing against != 0 also catches negative odd values, whose remainder is -1.
        if (highRate(f) && d.value % 2 != 0)
            return detailed("the clip's origin is %1%, odd at %2%; the disc layout records an even origin at that rate",
                            d.value, frameRateText(f.editRate, f.progressive));
        return detailed("the clip's origin is %1%; the disc layout records an origin of 0 to 16 frames", d.value);
    case kJudgeCodec:
        if (!rateKnown(f) || f.bitRate == 0) return std::nullopt;
        // The bit rate is passed through fpsText as thousandths of a megabit to reuse its
        // trimming: 50000000 becomes 50000/1000 and prints as "50".
        return detailed("the disc layout does not record %1% at %2% Mb/s", pictureName(f),
                        fpsText({static_cast<std::int32_t>(f.bitRate / 1000), 1000}));
    default: return std::nullopt;
    }
}

// The stream writer's size rule for the clip's pictures, named with the frame it refused; an
// access unit that does not begin with its delimiter, by its first bytes.
Line pictureSize(const RefusalFacts& f) {
    const Detail& d = f.detail;
    // An access unit with a wrong start has no size to speak of, so this kind is handled before
    // the size kinds. Both need a known frame number, and a negative one gives no line.
    if (d.kind == Kind::PictureStart && d.frame >= 0)
        return detailed("the access unit of frame %1% begins with the bytes %2%; the disc layout records %3% access "
                        "units that begin with the access unit delimiter 00 00 00 01 09 10",
                        d.frame, d.text, pictureName(f));
    if (d.kind != Kind::PictureSize || d.frame < 0) return std::nullopt;
    // Code 1 marks a rule of exact size, where value2 is the size required; with other codes
    // value2 is the largest size allowed.
    if (d.code == 1)
        return detailed("the access unit of frame %1% holds %2% bytes; the disc layout records %3% access units of "
                        "exactly %4% bytes",
                        d.frame, d.value, pictureName(f), d.value2);
    return detailed("the picture of frame %1% holds %2% bytes, more than the %3% bytes the disc layout records for a "
                    "%4% picture",
                    d.frame, d.value, d.value2, pictureName(f));
}

Line shortFooter(const RefusalFacts& f) {
    // value is the number of bytes from the footer key to the end of the file and offset the
    // position of that key. This row precedes openFooter and footerCounts because it rests on what
    // the writer measured itself.
    if (f.detail.kind != Kind::ShortFooter) return std::nullopt;
    return detailed("the file ends %1% bytes after the footer partition key at byte %2%, fewer than the 512 bytes from "
                    "the key that the disc writer reads of the footer",
                    f.detail.value, f.detail.offset);
}

// With the source's UMID kept, the NRT document of the header must describe the file's material.
constexpr std::int32_t kJudgeUmid = -40127;
Line nrtTargetMaterial(const RefusalFacts& f) {
    // This code is not among the cases of headerItem; it is answered only here, through its own
    // row in the table.
    if (f.detail.kind != Kind::HeaderItem || f.detail.code != kJudgeUmid) return std::nullopt;
    return detailed("the header's NRT document names another material than the file's material package; when the "
                    "source's UMID is kept, the disc writer records an NRT document only with the material it names");
}

// The picture descriptor's rate beside the clip's edit rate, as fractions.
Line sampleRateNotEditRate(const RefusalFacts& f) {
    // The fractions are compared by cross multiplication, so equal rates written differently
    // agree: 50/2 and 25/1 both give 50. 30000/1001 against 2997/100 gives 3000000 and 2999997,
    // which differ. The products are 64-bit because two 32-bit factors can overflow. A sample rate
    // whose denominator is not above zero gives no line.
    const truv::MXFRational& s = f.pictureSampleRate;
    if (!rateKnown(f) || s.denominator <= 0 ||
        std::int64_t(s.numerator) * f.editRate.denominator == std::int64_t(f.editRate.numerator) * s.denominator)
        return std::nullopt;
    return detailed("the picture descriptor's SampleRate is %1%/%2%, where the clip's edit rate is %3%/%4%; the disc "
                    "writer's header analysis takes a picture sampled at the clip's edit rate",
                    s.numerator, s.denominator, f.editRate.numerator, f.editRate.denominator);
}

// Answers whatever the facts are, so each of its rows must stand after the more exact rows for the
// same error point.
Line headerGeneral(const RefusalFacts&) {
    return detailed("the header partition did not pass the disc writer's header analysis; the check cannot name the "
                    "value it refused");
}
// Like headerGeneral it never passes the search on, so a more exact footer probe has to be placed
// above its rows.
Line footerGeneral(const RefusalFacts&) {
    return detailed("the footer partition did not pass the disc writer's footer analysis; the check cannot name the "
                    "value it refused");
}

// The clip's files did not reach the disc: a fault of the disc, not of the file.
Line discNotWritten(const RefusalFacts&) {
    return detailed("the disc writer could not write the clip's files to the disc; nothing in the file causes it: "
                    "check the disc, or record the clip on another one");
}

// An error point's category (byte 2) and number (byte 3, 0: any); a code (0: any).
struct ReasonRow {
    // kAny here leaves the code alone to decide.
    util::uuid point;
    // Set for rows that take in a whole category; the number written in the point then has no
    // effect.
    bool anyNumber;
    std::uint32_t code;
    // An empty result means "not this cause" and sends the search on to the next matching row.
    Probe probe;
};

// Codes that name a cause without regard to the error point. Most appear in rows with kAny;
// kBadElement is used together with a point, so both must agree there.
constexpr std::uint32_t kDurationOdd = 0x8900000a, kDurationShort = 0x8900000f, kFormatIntermingle = 0x89000004,
                        kDiscFull = 0x89000007, kLengthForm = 0x9100000A, kIncompleteEditUnit = 0x91000002,
                        kRepeatedPicture = 0x91000011, kBadAudioChannel = 0x91000012, kOddOverrun = 0x86000101,
                        kBadElement = 0x85000012, kDiscFileNotMade = 0x82000005, kDiscNotWritten = 0x8200000D;

// The mark of a row that accepts every error point. Such a row needs a code other than 0, as those
// below have, or it would match every refusal and hide the rows after it.
constexpr util::uuid kAny{};

// In order: the first row that matches and whose probe names the cause gives the line.
const ReasonRow kReasonRows[] = {
    {ep::A(21, 6), false, 0, tooShort},
    {kAny, false, kDurationShort, tooShort},
    {ep::A(21, 5), false, 0, oddAtHighRate},
    {kAny, false, kDurationOdd, oddAtHighRate},
    {ep::B(1, 2), false, 0, oddOverrun},
    {kAny, false, kOddOverrun, oddOverrun},
    // The header pack: its KAG.
    {ep::headerAnalysis, false, 0, kagNotRead},
    {ep::headerAnalysis, false, 0, insidePackArea},
    {ep::headerKagSize, false, 0, kagNotRead},
    {ep::headerPackImport, false, 0, kagNotRead},
    // The header metadata: first what the writer's analysis read, then what the check read of it.
    {ep::headerMetadataImport, false, 0, headerItem},
    {ep::headerMetadataImport, false, 0, unresolvedReference},
    {ep::headerMetadataImport, false, 0, notAnAvcIntraClass},
    {ep::headerMetadataImport, false, 0, mpeg2WithoutBitRate},
    {ep::headerMetadataImport, false, 0, oddAtHighRate},
    {ep::headerMetadataImport, false, 0, d10Sound},
    // The format check.
    {ep::mixedFormat, false, 0, severalChannelsInATrack},
    {ep::mixedFormat, false, 0, d10Sound},
    {ep::mixedFormat, false, 0, notAnAvcIntraClass},
    {ep::mixedFormat, false, 0, combinationNotRecorded},
    {kAny, false, kFormatIntermingle, combinationNotRecorded},
    // The footer.
    {ep::missingFooter, false, 0, shortFooter},
    {ep::missingFooter, false, 0, openFooter},
    {ep::missingFooter, false, 0, footerCounts},
    // The MPEG-2 pictures of the HD writer.
    {ep::A(10, 3), false, 0, noStartCode},
    {ep::A(10, 4), false, 0, notOneI},
    {ep::A(10, 5), false, 0, codingType},
    {ep::A(10, 6), false, 0, notOneI},
    {ep::A(10, 7), false, 0, tooManyP},
    {ep::A(10, 8), false, 0, thirdB},
    {ep::A(10, 9), false, 0, codingType},
    {ep::A(10, 10), false, 0, codingType},
    {ep::A(10, 11), false, 0, tooManyPictures},
    {ep::A(10, 12), false, 0, notOneI},
    {ep::A(10, 13), false, 0, openStart},
    // The engine's picture and sound bookkeeping.
    {ep::A(18, 0), true, 0, gopAtQueue},
    {ep::A(19, 0), true, 0, frameSound},
    // The stream's framing.
    {ep::klvLengthForm, false, 0, berForm},
    {ep::footerLengthForm, false, 0, footerBerForm},
    {ep::bodyKagSize, false, 0, bodyKag},
    {ep::footerKagSize, false, 0, footerKag},
    {ep::incompleteEditUnit, false, 0, incompleteEditUnit},
    {kAny, false, kLengthForm, berForm},
    {kAny, false, kIncompleteEditUnit, incompleteEditUnit},
    {kAny, false, kRepeatedPicture, editUnit},
    {kAny, false, kBadAudioChannel, editUnit},
    {kAny, false, kDiscFull, overMaximum},
    {kAny, false, kDiscFileNotMade, discNotWritten},
    {kAny, false, kDiscNotWritten, discNotWritten},
    // The engine's picture stream.
    {ep::readerFailedBeforeFooter, false, kBadElement, emptyPicture},
    {ep::A(24, 2), false, 0, pictureSize},
    {ep::A(24, 7), false, 0, pictureSize},
    // What the check cannot name, by the part of the file the writer was reading.
    {ep::A(4, 0), true, 0, headerGeneral},
    {ep::A(9, 0), true, 0, sampleRateNotEditRate},
    {ep::A(9, 0), true, 0, headerGeneral},
    {ep::A(22, 2), false, 0, nrtTargetMaterial},
    {ep::A(22, 0), true, 0, headerGeneral},
    {ep::A(7, 0), true, 0, footerGeneral},
    {ep::A(8, 0), true, 0, footerGeneral},
    {ep::A(11, 0), true, 0, footerGeneral},
    {ep::A(23, 0), true, 0, footerGeneral},
};

// Both conditions must hold: the code, unless the row leaves it open, and the point. A row for
// ep::A(18, 0) with anyNumber set takes every number of that category, since byte 3 is skipped in
// the comparison.
bool matches(const ReasonRow& row, const util::uuid& point, std::uint32_t code) {
    if (row.code != 0 && row.code != code) return false;
    // This must come before the byte comparison, which would otherwise ask the reported point to
    // equal the mark itself.
    if (row.point == kAny) return true;
    for (std::size_t i = 0; i < 16; ++i)
        if (!(row.anyNumber && i == 3) && row.point.bytes[i] != point.bytes[i]) return false;
    return true;
}

}  // namespace

// Copies what the statistics hold into plain values. The members detail and unresolvedReference
// are not set here; the probes that read them can use the writer's findings only if the caller
// fills them in before it calls refusalReason.
RefusalFacts refusalFactsOf(const MXFStatistics& statistics) {
    RefusalFacts f;
    const auto& partitions = statistics.partitions();
    // front() and back() need a non-empty list, and the key is checked before its pack is read as
    // a partition pack.
    if (!partitions.empty() && isPartitionPackKey(partitions.front().key))
        f.headerKag = partitions.front().pack.kagSize;
    // A negative header position is treated as no run-in.
    f.runIn = std::max<std::int64_t>(statistics.headerPosition(), 0);
    // The footer is looked for only as the last of at least two partitions, since a sole partition
    // is the header. Byte 13 of a partition pack key gives the kind, 0x04 for a footer; its status
    // in byte 14 is not tested, so an open footer is taken too and openFooter can name it.
    if (partitions.size() > 1 && isPartitionPackKey(partitions.back().key) && partitions.back().key[13] == 0x04) {
        f.hasFooter = true;
        f.footerHeaderBytes = partitions.back().pack.headerByteCount;
        f.footerIndexBytes = partitions.back().pack.indexByteCount;
        f.footerKey = partitions.back().key;
        // The offset is counted from the header partition, so the run-in is added to get the
        // position in the file: a run-in of 100 and an offset of 51200 give byte 51300.
        f.footerAt = static_cast<std::uint64_t>(f.runIn) + partitions.back().byteOffset;
    }
    // The format and the metadata are read separately, and either may be absent. Its members then
    // keep their initial values, which the probes must take as unknown.
    if (const auto format = statistics.detectedFormat()) {
        f.duration = format->duration;
        f.editRate = format->editRate;
        f.pictureSampleRate = format->pictureSampleRate;
        f.progressive = format->progressive;
        f.videoKind = format->videoKind();
        f.displaySize = format->displaySize;
        f.bitRate = format->bitRate;
        f.channelCount = format->channelCount;
    }
    if (const auto master = statistics.masterMetadata()) {
        f.pictureCoding = master->getPictureEssenceCoding();
        f.quantizationBits = master->getQuantizationBits();
        // One entry a track, in track order; severalChannelsInATrack uses both the largest entry
        // and the number of entries.
        for (std::uint32_t t = 0; t < master->getAudioTrackCount(); ++t)
            f.trackChannels.push_back(master->getAudioTrackChannelCount(t));
    }
    return f;
}

std::string refusalReason(const util::uuid& errorPoint, std::uint32_t code, const RefusalFacts& facts) {
    // An AVC-Intra 100 clip refused at ep::mixedFormat with mono tracks shows the walk:
    // severalChannelsInATrack, d10Sound and notAnAvcIntraClass each give no line, and
    // combinationNotRecorded then names the combination. With two channels in a track the first of
    // them would have answered. A new row therefore belongs above the more general ones for its
    // point or code.
    for (const ReasonRow& row : kReasonRows) {
        if (!matches(row, errorPoint, code)) continue;
        if (Line line = row.probe(facts)) return *line;
    }
    // Reached when no row matches or each matching probe declined, so the caller gets a sentence
    // in either case.
    return detailed("the disc writer stopped at the step the line above names; the check cannot name the value it "
                    "refused");
}

}  // namespace veridane
}  // namespace velk
