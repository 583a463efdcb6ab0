/*
 * Decides from small integer codes whether a recording format is legal and whether a set of clips
 * and components may share a volume. ruleFor holds the table of video types, and formatCheck turns
 * its row into a result plus category, expected channels and flag. mixedCheck12 runs the first
 * clip through formatCheck and then measures every later clip against it, while mixedCheck15
 * compares frame-rate groups only. The class keeps no state, and a refusal by either mixed check
 * is logged where it is found.
 */
#include "writer/disc/mixed_check.h"

#include <algorithm>
#include <initializer_list>
#include "writer/disc/volume_common.h"

namespace {

const wchar_t* const kFile = L"MixedCheck";

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// Logs the reason and hands back false, so a check can log and leave in one return.
bool fail(const wchar_t* function, const wchar_t* message) {
    VOLUME_ERROR(kFile, function, L"%ls", message);
    return false;
}

// Two codes stand for each depth, so entries with codes 1 and 3 still agree on 16 bits. Any other
// code, including the 0 of unused entries, gives 0.
std::int32_t depthOf(std::uint8_t code) {
    if (code == 1 || code == 3) return 16;
    if (code == 2 || code == 4) return 24;
    return 0;
}

struct Rule {
    std::int32_t category;
    std::int32_t expected;
    bool legal;
    std::int32_t result;  // when legal
    bool flag;
};

// Gives the table row for one video type. Category and expected channels are filled in even when
// the combination is illegal, and result counts only when legal is true. Rate 8, for example, is
// in none of the three sets and so is illegal for every type.
Rule ruleFor(std::int32_t type, std::int32_t bits, std::int32_t ch, std::int32_t fps) {
    const bool fps5 = in(fps, {1, 2, 3, 6, 7}), fps3 = in(fps, {3, 6, 7}), fpsHigh = in(fps, {4, 5});
    switch (type) {
    // For types 1 to 5 the channel count is part of legality, so a wrong count is illegal rather
    // than a warning: type 3 with 16 bits, 4 channels and rate 1 is refused while 8 is reported as
    // expected.
    case 1: return {0, 4, bits == 16 && fps == 2 && ch == 4, 0, false};
    case 2: return {0, 4, bits == 16 && fps == 1 && ch == 4, 0, false};
    case 3: case 4: case 5:
        return {0, bits == 16 ? 8 : bits == 24 ? 4 : 0,
                ((bits == 16 && ch == 8) || (bits == 24 && ch == 4)) && (fps == 1 || fps == 2), 0, false};
    // From here on a wrong channel count only lowers the result to 1: type 6 with 16 bits, 8
    // channels and rate 7 is legal with result 1.
    case 6: case 8: case 10: return {1, 4, bits == 16 && fps5, (ch == 2 || ch == 4) ? 0 : 1, false};
    case 7: case 11: case 13: return {1, 4, bits == 16 && fps3, (ch == 2 || ch == 4) ? 0 : 1, false};
    case 17: return {2, 8, bits == 24 && fps5, ch == 8 ? 0 : 1, false};
    case 26: return {0, 8, bits == 24 && fps5, ch == 8 ? 0 : 1, false};
    // The only row that sets the flag; 2 channels are as good as 8 here.
    case 18: return {2, 8, bits == 24 && fps3, (ch == 2 || ch == 8) ? 0 : 1, true};
    case 20: return {4, 8, bits == 24 && fpsHigh, ch == 8 ? 0 : 1, false};
    case 21: case 24: return {3, 4, bits == 16 && fpsHigh, ch == 4 ? 0 : 1, false};
    // An unknown type shares category 0 with real ones, so the category alone does not show that a
    // format is legal.
    default: return {0, 0, false, 2, false};
    }
}

// Every entry in the range has the group of the first one given.
template <typename Group>
bool sameGroup(const MixedCheck::FormatRecord* begin, const MixedCheck::FormatRecord* end, std::int32_t group, Group g) {
    // An empty range passes. Callers refuse group 0 beforehand, so an entry with an unknown rate
    // can never match.
    for (const auto* e = begin; e != end; ++e)
        if (g(e->fpsType) != group) return false;
    return true;
}

}  // namespace

// The numbers are only labels for comparing results of this same function; fpsGroup15 numbers its
// groups differently. 0 means an unknown rate.
std::int32_t MixedCheck::fpsGroup12(std::int32_t fps) {
    switch (fps) {
    case 1: case 6: return 3;
    case 2: case 7: return 5;
    case 3: return 1;
    case 4: return 2;
    case 5: return 4;
    default: return 0;
    }
}

// Coarser than fpsGroup12: rates 1 and 4 both give 2 here, but 3 and 2 there.
std::int32_t MixedCheck::fpsGroup15(std::int32_t fps) {
    switch (fps) {
    case 1: case 4: case 6: return 2;
    case 2: case 5: case 7: return 3;
    case 3: return 1;
    default: return 0;
    }
}

// The first code is looked at whatever the channel count is. The clamp keeps the loop inside the
// array: a count of 1000 reads 8 entries, and a negative one reads none in the loop.
std::int32_t MixedCheck::commonAudioBits(std::int32_t channels, const std::uint8_t (&formats)[8]) {
    const std::int32_t first = depthOf(formats[0]);
    if (first == 0) return 0;
    const std::int32_t n = std::clamp(channels, 0, 8);
    for (std::int32_t i = 0; i < n; ++i)
        if (depthOf(formats[i]) != first) return 0;
    return first;
}

std::int32_t MixedCheck::formatCheck(std::int32_t videoType, std::int32_t audioBits, std::int32_t channels,
                                     std::int32_t fpsType, std::int32_t& category, std::int32_t& expectedChannels,
                                     std::uint8_t& flag) {
    category = expectedChannels = 0;
    flag = 0;
    const Rule rule = ruleFor(videoType, audioBits, channels, fpsType);
    category = rule.category;
    expectedChannels = rule.expected;
    flag = rule.flag ? 1 : 0;
    if (!rule.legal) {
        fail(L"MixedCheck::formatCheck", L"The combination of video codec and number of audio bits and fps is illegal.");
        return 2;
    }
    // Comes after the rule because the rows from type 6 on do not bound the count: type 10 with 16
    // bits, 9 channels and rate 2 would otherwise return 1 instead of 2.
    if (channels < 2 || channels > 8) return 2;
    return rule.result;
}

bool MixedCheck::mixedCheck15(const FormatRecord* clips, const FormatRecord* clipsEnd, const FormatRecord* components,
                              const FormatRecord* componentsEnd) {
    const wchar_t* const function = L"MixedCheck::mixedCheck15";
    // The first clip sets the group, or the first component when there are no clips; with neither
    // there is nothing to conflict.
    const FormatRecord* first = clips != clipsEnd ? clips : components != componentsEnd ? components : nullptr;
    if (!first) return true;
    const std::int32_t group = fpsGroup15(first->fpsType);
    if (group == 0) return fail(function, L"Fps is illegal.");
    if (!sameGroup(clips, clipsEnd, group, fpsGroup15) || !sameGroup(components, componentsEnd, group, fpsGroup15))
        return fail(function, L"mixedCheck15Func failed.");
    return true;
}

bool MixedCheck::mixedCheck12(const FormatRecord* clips, const FormatRecord* clipsEnd, const FormatRecord* components,
                              const FormatRecord* componentsEnd) {
    const wchar_t* const function = L"MixedCheck::mixedCheck12";
    // Without clips there is no format to compare, so only the components' rates have to agree
    // among themselves.
    if (clips == clipsEnd) {
        if (components == componentsEnd) return true;
        const std::int32_t group = fpsGroup12(components->fpsType);
        if (group == 0) return fail(function, L"Fps is illegal.");
        if (!sameGroup(components, componentsEnd, group, fpsGroup12)) return fail(function, L"Fps of commponet is illegal.");
        return true;
    }
    const FormatRecord& first = *clips;
    // Clips that mix depths give 0 here, which no row of ruleFor accepts, so formatCheck below
    // refuses them.
    const std::int32_t bits = commonAudioBits(first.channels, first.audioFormats);
    const std::int32_t group = fpsGroup12(first.fpsType);
    if (group == 0) return fail(function, L"Fps is illegal.");
    std::int32_t category = 0, expected = 0;
    std::uint8_t flag = 0;
    // Result 1 is refused as well, so a first clip with an unexpected channel count fails here
    // although formatCheck calls it legal.
    if (formatCheck(first.videoType, bits, first.channels, first.fpsType, category, expected, flag) != 0)
        return fail(function, L"formatCheck failed.");
    for (const FormatRecord* e = clips + 1; e != clipsEnd; ++e)
        if (!mixedCheck12Func(first.videoType, bits, first.channels, first.fpsType, category, *e))
            return fail(function, L"mixedCheck12Func failed.");
    if (!sameGroup(components, componentsEnd, group, fpsGroup12)) return fail(function, L"Fps of commponet is illegal.");
    return true;
}

// Compares one later clip with the first clip's values, in the order codec, channels, audio depth,
// frame rate; the first mismatch is the one logged.
bool MixedCheck::mixedCheck12Func(std::int32_t videoType, std::int32_t audioBits, std::int32_t channels,
                                  std::int32_t fpsType, std::int32_t category, const FormatRecord& entry) {
    const wchar_t* const function = L"MixedCheck::mixedCheck12Func";
    bool fits = false;
    // These sets repeat the types that ruleFor puts in each category, so a type added there must
    // be added here too.
    switch (category) {
    // Category 0 gathers types that do not mix: type 4 after type 3 is refused even when all else
    // is equal.
    case 0: fits = entry.videoType == videoType; break;
    case 1: fits = in(entry.videoType, {6, 7, 8, 10, 11, 13}); break;
    case 2: fits = in(entry.videoType, {17, 18}); break;
    case 3: fits = in(entry.videoType, {21, 24}); break;
    case 4: fits = entry.videoType == 20; break;
    default: break;
    }
    if (!fits) return fail(function, L"Video codec is illegal.");
    // Two channels of video type 18 stand for its eight.
    const std::int32_t entryChannels = (entry.videoType == 18 && entry.channels == 2) ? 8 : entry.channels;
    // Widened on both sides, so type 18 with 2 channels first and type 17 with 8 after it compare
    // as 8 and 8.
    const std::int32_t firstChannels = (videoType == 18 && channels == 2) ? 8 : channels;
    if (entryChannels != firstChannels) return fail(function, L"Number of audio channel is illegal.");
    if (commonAudioBits(entry.channels, entry.audioFormats) != audioBits) return fail(function, L"Number of audio bit is illegal.");
    // Groups are compared, not raw rates, so rates 1 and 6 may stand together.
    if (fpsGroup12(entry.fpsType) != fpsGroup12(fpsType)) return fail(function, L"Fps is illegal.");
    return true;
}
