/*
 * Judges a file by its header statistics and the user's options, before the full read. apply runs
 * the rules in a fixed order: is the format determined, is it supported, does it match the
 * selected options, then file name, audio channels and, for 4K, duration and coding parameters.
 * Some findings end the check and others are only reported, so a true return does not mean that
 * nothing was refused. checkIndexStartPositions is called separately, once index segments are at
 * hand. Findings go out through one shared callback, which can raise a cancellation; apply turns
 * that into a result.
 */
#include "core/api/FormatRules.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <tuple>
#include <boost/format.hpp>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/api/message_tables.h"
#include "core/util/edit_rate.h"
#include "core/util/text_conversion.h"

namespace velk {
namespace veridane {

namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;
// These two codes are kAES3 plus the video kinds 3 and 6 that formatAccepted switches on. The
// channel and segment rules compare the whole code, so they hold for that pairing of video and
// sound only.
constexpr std::uint32_t kMPEG2WithAES3 = 0x203;
constexpr std::uint32_t kAVCWithAES3 = 0x206;
constexpr std::uint32_t kAES3 = 0x200;

// These numbers choose the text that summaryText returns, so they have to agree with the message
// tables. The result's id is passed separately, and one status can go out under different ids.
constexpr std::uint32_t kStatusIllegalFilename = 1;
constexpr std::uint32_t kStatusAvcParameters = 10;
constexpr std::uint32_t kStatusHeaderProblem = 9;
constexpr std::uint32_t kStatusUnsupportedVideo = 13;
constexpr std::uint32_t kStatusUnsupportedAudio = 15;
constexpr std::uint32_t kStatusChannelCount = 23;
constexpr std::uint32_t kStatusDuration = 24;
constexpr std::uint32_t kStatusIndexSegment = 25;
constexpr std::uint32_t kStatusResolutionNotSelected = 30;
constexpr std::uint32_t kStatusFrameRateNotSelected = 32;
constexpr std::uint32_t kStatusChannelsRemoved = 35;
constexpr std::uint32_t kStatusChannelsAdded = 36;

bool rateIsOneOf(const truv::MXFRational& rate, std::initializer_list<truv::MXFRational> rates) {
    for (const auto& r : rates)
        if (rationalsEqual(rate, r)) return true;
    return false;
}

// Rounds up, so 24000/1001 counts as 24 and 60000/1001 as 60. The bit rate and duration limits are
// built on these whole rates.
std::uint32_t frameRateCeiling(const truv::MXFRational& rate) {
    return static_cast<std::uint32_t>(util::editRateCeiling(rate));
}

// Segment ends from a file may be hostile: they saturate rather than overflow.
std::int64_t segmentEnd(const truv::IndexTableSegment& s) {
    std::int64_t end = 0;
    if (!__builtin_add_overflow(s.indexStartPosition, s.indexDuration, &end)) return end;
    // A sum can only overflow upwards with a positive duration and downwards with a negative one,
    // so the sign alone picks the limit. The sort order in checkIndexStartPositions stays well
    // defined either way.
    return s.indexDuration > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Edit units an index table segment of 4K deck material should cover.
std::int64_t expectedSegmentLength(const DetectedFormat& f) {
    const std::int64_t r = util::editRateCeiling(f.editRate);
    // Works in 64 bits, as ten times a 32-bit numerator may not fit in 32. For 60000/1001 it gives
    // 601000 / 1001 = 600.
    const std::int64_t tenths = (std::int64_t{f.editRate.numerator} * 10 + f.editRate.denominator - 1) /
                                f.editRate.denominator;  // ceil(10 x edit rate)
    if (f.essenceFormat == kMPEG2WithAES3) {
        if (r == 24 || r == 25) return 240;
        if (r == 30) return 300;
        if (r == 50) return 480;
        if (r == 60) return 600;
        // Other rates are rounded down to a whole multiple of 15 edit units.
        return tenths / 15 * 15;
    }
    // Rounded down to a multiple of 30: 25 frames a second gives 250 tenths and so 240, while
    // 24000/1001 gives exactly 240.
    if (f.essenceFormat == kAVCWithAES3) return tenths / 30 * 30;
    return 0;
}

std::int64_t expectedGopSize(const DetectedFormat& f) {
    // A GOP size stated in the header wins; the values below stand in only when it is 0, at about
    // half a second of pictures.
    if (f.maxGOP != 0) return f.maxGOP;
    const std::int64_t r = util::editRateCeiling(f.editRate);
    if (r == 24 || r == 25) return 12;
    if (r == 30) return 15;
    if (r == 50) return 24;
    if (r == 60) return 30;
    return 0;
}

}  // namespace

// Catches the cancellation here so that the caller gets a proper cancel result; in the driver it
// would end as an unknown reading error. Other exceptions pass through to the driver.
bool FormatRules::apply(const std::string& path, FileClasses& classes) {
    try {
        return applyRules(path, classes);
    } catch (const VeridaneCallBack::CancelCheckException&) {
        m_callBack.resultNoThrow(CheckResult::Aborted, cancelId, summaryText(kSummaryStatusCancelled));
        m_callBack.messageNoThrow(translate(kDomainSummaryMsg, "Check Cancelled"));
        return false;
    }
}

bool FormatRules::applyRules(const std::string& path, FileClasses& classes) {
    const auto format = m_statistics.detectedFormat();
    // Stops without a report of its own when no format was detected.
    if (!format) return false;
    const std::string summary = m_statistics.formatSummary();
    // Comes before the OK result, so that no summary is sent for a format the descriptors do not
    // bear out. With an empty summary both steps are skipped and formatAccepted alone decides.
    if (!summary.empty() && !formatDetermined(*format)) return false;
    if (!summary.empty()) m_callBack.result(CheckResult::OK, util::uuid(), summary);
    if (!formatAccepted(*format)) return false;

    // Filled in before the remaining rules run, so the caller has the classes even when the audio
    // rule stops the check.
    if (m_statistics.systemClass()) classes.system = m_statistics.systemClass();
    if (m_statistics.resolutionClass()) classes.resolution = m_statistics.resolutionClass();
    reportOptionMismatch();

    // The stricter server naming rules hold only for 4K material with the server format chosen
    // (format4K 0).
    const util::uuid nameId = fileNameCheck(m_callBack, fourK() && m_options.format4K == 0, path);
    // A nil id means the name passed. A bad name is reported as Refused but does not return, so
    // the audio and duration rules still have their say.
    if (!nameId.isNil()) m_callBack.result(CheckResult::Refused, nameId, summaryText(kStatusIllegalFilename));

    // Returns before the duration rule, so a file with a refused channel count gets no duration
    // finding.
    if (!audioChannelsAccepted(*format)) return false;
    if (fourK()) reportDurationAndGop(*format);
    return true;
}

// D-10 and MPEG-2 files pass the rules below on their container labels alone, so header metadata
// whose descriptors are damaged or missing would pass as a format the file only seems to be (with
// a summary that is not true of it). AVC has rules of its own for each of these.
bool FormatRules::formatDetermined(const DetectedFormat& f) {
    const std::uint32_t video = f.videoKind();
    // Only kinds 1 and 3 are tested here; the others go straight on to formatAccepted.
    if (video != 1 && video != 3) return true;
    const char* reason = nullptr;
    util::uuid id = unsupportedVideoId;
    if (f.displaySize.first == 0 || f.displaySize.second == 0) reason = "no picture size";
    else if (f.subsampling == Size{0, 0} || subsamplingName(f.subsampling).empty()) reason = "unknown sub sampling";
    // MPEG-2's channel rule refuses a count of 0 by itself.
    else if (video == 1 && f.audioKind() != 0 && f.channelCount == 0) {
        reason = "no audio channels, though the essence carries sound";
        id = unsupportedAudioId;
    }
    if (!reason) return true;
    // The reason is translated by itself first, so the whole sentence comes out in one language.
    m_callBack.message(detailed("The format cannot be determined from the header metadata - %1%", detailed(reason)));
    m_callBack.result(CheckResult::Refused, id, summaryText(kStatusHeaderProblem));
    return false;
}

// Accepts or refuses by the kind of video first and the kind of sound second. Each refusal goes
// through refuse, which sends the reports and gives back false.
bool FormatRules::formatAccepted(const DetectedFormat& f) {
    switch (f.videoKind()) {
    case 1:
        if (f.audioKind() == 0x100) return true;
        return refuse("Unsupported file format, D10 video doesn't have D10 Audio", unsupportedAudioId,
                      kStatusUnsupportedAudio);
    case 2:
        return refuse("Unsupported file format, DV is not supported", unsupportedVideoId, kStatusUnsupportedVideo);
    case 3:
        // Tested before the sound, so a studio profile file is told about its video even if its
        // audio is wrong as well.
        if (f.mpeg4StudioProfile)
            return refuse("Unsupported file format, MPEG4 QrLm is not supported", unsupportedVideoId,
                          kStatusUnsupportedVideo);
        if (f.audioKind() == kAES3) return true;
        return refuse("Unsupported file format, non AES3 audio", unsupportedAudioId, kStatusUnsupportedAudio);
    case 4:
        return refuse("Unsupported file format, Proxy is not supported", unsupportedVideoId, kStatusUnsupportedVideo);
    case 5:
        return refuse("Unsupported file format, Velk Raw is not supported", unsupportedVideoId,
                      kStatusUnsupportedVideo);
    case 6:
        return avcAccepted(f);
    default:
        // An unknown kind has no detail line to give, so only the result is sent.
        return refuse(nullptr, unsupportedVideoId, kStatusUnsupportedVideo);
    }
}

// Sorts 4K material into server and deck variants, then applies the rules shared with HD. Detail
// checks come first and the user's chosen target last, so a file that fits neither variant is
// refused whatever was selected.
bool FormatRules::avcAccepted(const DetectedFormat& f) {
    const bool is4K = fourK();
    if (!is4K && !m_statistics.isSupportedHD())
        return refuse("Unsupported file format, TESK is not 4K or supported HD", unsupportedVideoId,
                      kStatusUnsupportedVideo);
    const std::uint16_t gop = f.maxGOP;
    // For HD both stay true, so the target test at the end can never refuse an HD file.
    bool server = true;
    bool deck = true;
    if (is4K) {
        if (gop == 1) {
            const std::uint32_t r = frameRateCeiling(f.editRate);
            // An intraframe file is always a server candidate. To be a deck file as well it needs
            // one of three exact rates, progressive pictures and a fixed bit rate: 60000/1001
            // rounds up to 60, which asks for 60 x 10002432 = 600145920.
            deck = rateIsOneOf(f.editRate, {{24000, 1001}, {50, 1}, {60000, 1001}}) && f.progressive &&
                   f.bitRate == r * 10002432u;
        } else {
            // Long GOP material is never a server file; it can only be a deck file, with a single
            // permitted bit rate.
            server = false;
            deck = f.bitRate == 199999488u;
        }
        // The picture size is required for the deck variant only, so another size takes nothing
        // from the server variant.
        deck = deck && f.displaySize == Size{3840, 2160};
    }
    // HD has to be intraframe. For 4K a longer GOP was dealt with above.
    if (!is4K && gop != 1) {
        m_callBack.message(detailed("Unsupported file format, TESK is not intraframe. GOP size : %1%", gop));
        m_callBack.result(CheckResult::Refused, unsupportedVideoId, summaryText(kStatusUnsupportedVideo));
        return false;
    }
    if (f.rgbPictureEssence || f.xyzPictureEssence)
        return refuse("Unsupported file format, TESK contains RGBPictureDescriptor", unsupportedVideoId,
                      kStatusUnsupportedVideo);
    if (f.subsampling != Size{2, 1})
        return refuse("Unsupported file format, TESK 4K must use 4:2:2 subsampling", unsupportedVideoId,
                      kStatusUnsupportedVideo);
    if (f.audioKind() != kAES3)
        return refuse("Unsupported file format, non AES3 audio", unsupportedAudioId, kStatusUnsupportedAudio);
    // Reached by a long GOP 4K file with the wrong bit rate or size, since an intraframe one still
    // counts as server.
    if (is4K && !server && !deck)
        return refuse("Unsupported file format", unsupportedVideoId, kStatusUnsupportedVideo);
    // Without 4K among the selected resolutions the target does not matter here;
    // reportOptionMismatch then reports the resolution itself.
    if (m_options.resolutionsBitmap & kResolution4K) {
        const char* target = nullptr;
        // An intraframe 4K file at 25 frames a second is a server file but not a deck file, as 25
        // is not among the deck rates. With format4K 1 it is refused here with the target
        // "4K-Deck".
        if (m_options.format4K == 1 && !deck) target = "4K-Deck";
        if (m_options.format4K == 0 && !server) target = "4K-Server";
        if (target) {
            m_callBack.message(detailed(m_options.format4K == 1 ? "Unsupported file format for QHN"
                                                                 : "Unsupported file format for RJX"));
            // boost::format throws when there are more arguments than placeholders, so the summary
            // text must hold one for the target.
            const std::string status =
                (boost::format(summaryText(kSummaryStatusNotSelectedTarget)) % target).str();
            m_callBack.result(CheckResult::Refused, resolutionNotSelectedId, status);
            return false;
        }
    }
    return true;
}

// A file of a system or resolution the user did not select is reported, and the check goes on.
void FormatRules::reportOptionMismatch() {
    const auto system = m_statistics.systemClass();
    // Class and selection are bit masks, and no common bit means a mismatch. A file whose class is
    // unknown is not reported. The calls do not throw, so a cancellation made here does not cut
    // the rules short.
    if (system && (*system & m_options.systemBitmap) == 0) {
        m_callBack.resultNoThrow(CheckResult::RefusedByOptions, frameRateNotSelectedId,
                                 summaryText(kStatusFrameRateNotSelected));
        m_callBack.messageNoThrow(detailed("File not specified frame rate - Actual: %1% Expected: %2%",
                                           systemNames(system), systemNames(m_options.systemBitmap)));
    }
    const auto resolution = m_statistics.resolutionClass();
    if (resolution && (*resolution & m_options.resolutionsBitmap) == 0) {
        m_callBack.resultNoThrow(CheckResult::RefusedByOptions, resolutionNotSelectedId,
                                 summaryText(kStatusResolutionNotSelected));
        m_callBack.messageNoThrow(detailed("File not specified resolution - Actual: %1% Expected: %2%",
                                           resolutionNames(resolution), resolutionNames(m_options.resolutionsBitmap)));
    }
}

// Returns false only where the count ends the check. Counts that can be put right, by adding or
// removing channels, get a warning and go on. Formats with neither of the two AES3 codes pass
// without a rule here.
bool FormatRules::audioChannelsAccepted(const DetectedFormat& f) {
    const std::uint32_t n = f.channelCount;
    const auto tooMany = [&] {
        report(CheckResult::Refused, audioChannelCountId, kStatusChannelCount,
               detailed("Too many audio channels - %1% channels present", n));
    };
    const auto changed = [&](std::uint32_t to) {
        // The direction follows from the two counts: 3 to 4 warns of added channels, 6 to 4 of
        // removed ones.
        const bool added = n < to;
        report(CheckResult::Warning, added ? audioChannelsAddedId : audioChannelsRemovedId,
               added ? kStatusChannelsAdded : kStatusChannelsRemoved,
               detailed(added ? "Audio channels changed from %1% to %2%. Channel(s) will be added"
                              : "Audio channels changed from %1% to %2%. Channel(s) will be removed",
                        n, to));
    };
    // Deck files go on in every case: 6 channels give a warning that two will be added, and 10
    // give a Refused result but no stop.
    if (fourK() && m_options.format4K == 1) {
        if (n < 8) changed(8);
        if (n > 8) tooMany();
        return true;
    }
    if (fourK()) {
        // The upper limit is tested first, so 17 channels are reported as too many and not as an
        // odd number.
        if (n > 16) {
            tooMany();
            return false;
        }
        if (n % 2 != 0) {
            report(CheckResult::Refused, audioChannelCountId, kStatusChannelCount,
                   detailed("Even number of audio channels required - %1% channel(s) present", n));
            return false;
        }
        return true;
    }
    if (f.essenceFormat == kMPEG2WithAES3) {
        if (!channelCountAllowed(n)) return false;
        const Size size = f.displaySize;
        if (f.subsampling == Size{2, 1}) {
            // For 4:2:2 pictures of these sizes fewer than 8 channels are filled up to 8. The
            // count is already known to be between 2 and 8, and other sizes get no warning.
            if ((size == Size{1920, 1080} || size == Size{1920, 540} || size == Size{1280, 720}) && n < 8) changed(8);
        } else if (f.subsampling == Size{2, 2}) {
            // For 4:2:0 the target is 4. At 1280x720 with 50 or 59.94 frames both 2 and 3 channels
            // are raised to it; elsewhere 2 may stay and only 3 is raised.
            const bool hd720 = size == Size{1280, 720} && rateIsOneOf(f.editRate, {{50, 1}, {60000, 1001}});
            if ((hd720 && n < 4) || (!hd720 && n == 3)) changed(4);
            // Cannot follow the warning above for the same file, since that needs fewer than 4
            // channels.
            if (n > 4) changed(4);
        }
    } else if (f.essenceFormat == kAVCWithAES3) {
        if (!channelCountAllowed(n)) return false;
        // The range test before this has refused anything over 8, so only the filling up is left.
        if (n < 8) changed(8);
    }
    return true;
}

// Both ends are allowed: 2 and 8 pass, 1 and 9 are refused with their own wording.
bool FormatRules::channelCountAllowed(std::uint32_t n) {
    if (n >= 2 && n <= 8) return true;
    report(CheckResult::Refused, audioChannelCountId, kStatusChannelCount,
           n < 2 ? detailed("Too few audio channels - %1% channel(s) present", n)
                 : detailed("Too many audio channels - %1% channels present", n));
    return false;
}

// Only reports and never stops the check. The deck format has a six-hour limit and coding
// parameters to meet, the server format just a 24-hour limit.
void FormatRules::reportDurationAndGop(const DetectedFormat& f) {
    const std::int64_t duration = f.duration;
    const std::uint32_t r = frameRateCeiling(f.editRate);
    if (m_options.format4K == 1) {
        // The rounded rate is used, so 60000/1001 allows 60 x 21600 = 1296000 frames. A file of
        // exactly that length passes.
        const std::uint32_t maximum = r * 21600u;  // six hours
        if (duration > std::int64_t{maximum})
            report(CheckResult::Refused, E_MXFVALIDATOR_INVALID_DURATION, kStatusDuration,
                   detailed("Duration is more than 6 hours (%1% frames, maximum %2% frames", duration, maximum));
        // Intraframe coding needs no reordering, so all three values must be 0; long GOP has fixed
        // values of its own. Each deviation is reported separately, up to three for one file.
        if (f.maxGOP == 1) {
            if (f.decodingDelay != 0) reportAvcParameter("decoding delay should be 0 but is %1%", f.decodingDelay);
            if (f.maximumRefFrames != 0)
                reportAvcParameter("maximum ref frames should be 0 but is %1%", f.maximumRefFrames);
            if (f.bPictureCount != 0) reportAvcParameter("B picture count should be 0 but is %1%", f.bPictureCount);
        } else {
            if (f.decodingDelay != 1) reportAvcParameter("decoding delay should be 1 but is %1%", f.decodingDelay);
            if (f.maximumRefFrames != 2)
                reportAvcParameter("maximum ref frames should be 2 but is %1%", f.maximumRefFrames);
            if (f.bPictureCount > 2)
                reportAvcParameter("B picture count should be 2 or less but is %1%", f.bPictureCount);
        }
        return;
    }
    // Hundredths of a frame a second; 23.976 counts as 24.
    std::uint32_t rate = static_cast<std::uint32_t>(std::int64_t{f.editRate.numerator} * 100 / f.editRate.denominator);
    // 24000/1001 gives 2397 after truncation. Raised to 2400 it allows 2073600 frames in 24 hours.
    if (rate == 2397) rate = 2400;
    const std::uint32_t maximum = rate * 86400u / 100u;  // 24 hours
    if (duration > std::int64_t{maximum})
        report(CheckResult::Refused, E_MXFVALIDATOR_INVALID_DURATION, kStatusDuration,
               detailed("Duration is more than 24 hours (%1% frames, maximum %2% frames", duration, maximum));
}

void FormatRules::reportAvcParameter(const char* text, unsigned value) {
    report(CheckResult::Refused, E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PARAMETERS, kStatusAvcParameters,
           detailed(text, value));
}

void FormatRules::checkIndexStartPositions(const std::vector<truv::IndexTableSegment>& segments, bool cbeIndex) {
    const auto format = m_statistics.detectedFormat();
    // Applies to 4K material checked for the deck format, and not to an index of constant bytes
    // per element.
    if (!format || !fourK() || m_options.format4K != 1 || cbeIndex) return;
    // Segments can be many and large: order pointers to them, not copies.
    std::vector<const truv::IndexTableSegment*> sorted;
    // The pointers are valid as long as the caller's vector is not changed, which holds for the
    // length of this call.
    for (const auto& s : segments) sorted.push_back(&s);
    const auto before = [](const truv::IndexTableSegment* a, const truv::IndexTableSegment* b) {
        // The end serves as a tie-breaker for segments of the same body and start. It goes through
        // segmentEnd because a plain sum could overflow.
        return std::make_tuple(a->bodySID, a->indexStartPosition, segmentEnd(*a)) <
               std::make_tuple(b->bodySID, b->indexStartPosition, segmentEnd(*b));
    };
    std::stable_sort(sorted.begin(), sorted.end(), before);
    const std::int64_t length = expectedSegmentLength(*format);
    const std::int64_t gop = expectedGopSize(*format);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::int64_t expected = static_cast<std::int64_t>(i) * length;
        const std::int64_t start = sorted[i]->indexStartPosition;
        // A segment may start up to one GOP early, but not late. With a length of 240 and a GOP of
        // 12 the third segment is expected at 480, and starts from 469 to 480 pass. With a GOP of
        // 1 only 480 itself does.
        if (expected - gop < start && start <= expected) continue;
        report(CheckResult::Refused, E_MXFVALIDATOR_INCORRECT_INDEX_SEGMENT_LENGTH, kStatusIndexSegment,
               detailed("Unexpected IndexSegment.indexStartPosition - %1% expected approximately %2%", start,
                        expected));
        // Stops at the first segment out of place, since one wrong length shifts all the starts
        // after it and would repeat the finding.
        return;
    }
}

// Gives back false in every case so that a rule can refuse and return in one statement.
bool FormatRules::refuse(const char* message, const util::uuid& id, std::uint32_t status) {
    if (message) m_callBack.message(detailed(message));
    m_callBack.result(CheckResult::Refused, id, summaryText(status));
    return false;
}

void FormatRules::report(CheckResult::Enum level, const util::uuid& id, std::uint32_t status,
                         const std::string& message) {
    // The detail goes out before the result. If the caller cancels at this message the exception
    // skips the result, so the two lines cannot be swapped without changing what a cancelled check
    // delivers.
    m_callBack.message(message);
    m_callBack.result(level, id, summaryText(status));
}

// An unknown resolution class compares unequal, so such a file is treated as not 4K.
bool FormatRules::fourK() const { return m_statistics.resolutionClass() == kResolution4K; }

namespace {

bool equalsIgnoringCase(const std::string& a, const char* b) {
    const std::string other(b);
    if (a.size() != other.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

bool isServerForbidden(char16_t unit) {
    // Leaves printable ASCII only. The space, 0x20, gets past this line and is caught by the list
    // below.
    if (unit < 0x20 || unit > 0x7e) return true;
    for (char16_t c : u" \"%'*,/:;<>?\\|")
        if (c != 0 && unit == c) return true;
    return false;
}

// Bytes from 0x80 up pass, so names in other scripts are allowed outside the 4K server format, and
// so are spaces.
bool isForbiddenByte(unsigned char byte) {
    if (byte < 0x20 || byte == 0x7f) return true;
    for (char c : std::string("\"*/:<>?\\|"))
        if (byte == static_cast<unsigned char>(c)) return true;
    return false;
}

bool serverStemCharactersPass(const std::string& stem) {
    std::u16string units;
    try {
        // Decoded first so that the test sees characters and not single bytes. Anything beyond
        // ASCII becomes a unit above 0x7e and fails.
        units = util::utf8_to_u16string(stem);
    } catch (const std::exception&) {
        return false;  // not text at all, so certainly not plain ASCII
    }
    for (char16_t unit : units)
        if (isServerForbidden(unit)) return false;
    return true;
}

// Sends only the detail line. The caller gets the id and sends the result, which keeps the summary
// text for a bad name in one place.
util::uuid failName(VeridaneCallBack& callBack, const std::string& message, const util::uuid& id) {
    callBack.message(message);
    return id;
}

}  // namespace

// Returns nil for an accepted name, otherwise the id of the first rule broken, with its detail
// line already sent. Later rules are not tried, so one name gives at most one finding.
util::uuid fileNameCheck(VeridaneCallBack& callBack, bool fourKServer, const std::string& path) {
    // Either kind of slash separates folders. A path that ends in one leaves an empty name, which
    // then fails the extension rule.
    const std::size_t separator = path.find_last_of("\\/");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // The last dot counts: "reel.01.mxf" has the stem "reel.01" and passes the extension rule, in
    // any letter case. A name without a dot has an empty extension and fails it.
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);

    if (!equalsIgnoringCase(extension, "MXF"))
        return failName(callBack, detailed("Filename extension %1% is not allowed. Must be \".MXF\"", extension),
                        fileExtensionId);
    if (fourKServer) {
        // Counts bytes of the stem without its extension, so 55 is the longest that passes.
        if (stem.size() >= 56) return failName(callBack, detailed("Filename too long"), fileNameLengthId);
        // The name ".mxf" has an empty stem, so that is tested before its first character is read.
        if (!stem.empty() && std::string("$-.~").find(stem[0]) != std::string::npos)
            return failName(callBack, detailed("Filename can't start with $,-,. or ~"), fileNameStartId);
        if (!serverStemCharactersPass(stem))
            return failName(callBack,
                            detailed("Filename can only contains ASCII characters and can not contain control "
                                     "codes or any of <Space> \" % ' * , ) / : ; < > ? \\ |"),
                            fileNameCharacterId);
        return util::uuid();
    }
    // Here the extension counts too: 60 bytes pass, which leaves 56 for the stem before ".MXF". A
    // character that takes three bytes in UTF-8 counts as three.
    if (name.size() >= 61) return failName(callBack, detailed("Filename too long"), fileNameLengthId);
    for (char c : stem)
        if (isForbiddenByte(static_cast<unsigned char>(c)))
            return failName(callBack,
                            detailed("Filename can not contain control codes or any of \" * / : < > ? \\ | <DEL>"),
                            fileNameCharacterId);
    return util::uuid();
}

}  // namespace veridane
}  // namespace velk
