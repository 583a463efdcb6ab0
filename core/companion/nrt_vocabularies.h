#pragma once
// The fixed vocabularies and small value languages of non-real-time metadata attributes, and
// the message builders the validator uses for value findings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "core/api/message_ids.h"
#include "core/sidecar/nrt_meta.h"
#include "core/sidecar/positioned.h"
#include "core/sidecar/title.h"
#include "truv/ErrorHandler.h"
#include "core/util/locator.h"

namespace lumbra {

using Vocabulary = std::map<std::string, std::uint32_t>;

const Vocabulary& relationKinds();
const Vocabulary& subStreamKinds();
const Vocabulary& angles();
const Vocabulary& eyes();
const Vocabulary& recordingModeTypes();
const Vocabulary& audioCodecs();
const Vocabulary& videoCodecs();
// Video codec names in code order.
const std::vector<std::string>& essenceFormatNames();

// Fails "valid enum value" for a text outside the vocabulary.
std::uint32_t lookupEnumValue(const std::string& text, const Vocabulary& vocabulary);
std::uint32_t parseVideoCodec(const std::string& text);
std::uint32_t parseAudioCodec(const std::string& text);
std::uint32_t parseAngle(const std::string& text);
std::uint32_t parseEye(const std::string& text);
std::uint32_t parseRecordingModeType(const std::string& text);
// Fail "valid AudioPort" / "valid VideoPort".
std::uint32_t parseAudioPort(const std::string& text);
std::uint32_t parseVideoPort(const std::string& text);

struct VocabularyDescriptor {
    std::uint32_t (*parse)(const std::string& text);
    const char* typeName;
    const util::uuid* messageId;
    bool rethrow;
};

extern const VocabularyDescriptor videoCodecVocabulary;
extern const VocabularyDescriptor audioCodecVocabulary;
extern const VocabularyDescriptor angleVocabulary;
extern const VocabularyDescriptor eyeVocabulary;
extern const VocabularyDescriptor recordingModeVocabulary;
extern const VocabularyDescriptor audioPortVocabulary;
extern const VocabularyDescriptor videoPortVocabulary;

struct RelationKind {
    std::string name;
    std::uint32_t code = 0;  // 0: the text begins with no kind name
    bool hasNumber = false;
    std::uint32_t number = 0;
    std::uint32_t subStreamKind = 0;
};

RelationKind parseRelationKind(const std::string& text);
void parseNumberSuffix(const std::string& suffix, RelationKind& kind);
void parseSubStreamSuffix(const std::string& suffix, RelationKind& kind);

struct BitRate {
    float value = 0;
    std::uint32_t unit = 1;
    std::uint16_t trackCount = 0;
    std::uint16_t channels = 0;  // ten times the channel count: /5.1 is 51
    bool mixed = false;
    bool perTrack = false;
    bool perChannel = false;
};

// Which attribute a bit-rate text comes from, and so which suffixes it may carry.
enum BitRateForm : int {
    videoBitRateForm = 0,       // VideoFrame and SubStream avgRate
    audioPortBitRateForm = 1,   // AudioRecPort avgRate: "/channels"
    subStreamAudioBitRateForm = 2,
    mediaProfileBitRateForm = 3  // "*ntr", "/tr", "/ch", ":..."
};

BitRate parseBitRate(const std::string& text, int form);
std::string formatBitRate(const BitRate& rate, int form);

// bytes: frames, seconds, minutes, hours of a packed time address.
std::uint32_t timecodeFlagBits(const std::uint8_t bytes[4], std::uint32_t baseCode,
                               std::uint32_t subFrames);
// 2 for 24, 1 for 25, 0 for 30.
std::uint32_t roundedTimecodeBaseCode(std::uint32_t roundedRate);
const char* booleanText(bool value);

void reportLengthOver(truv::ErrorHandler* handler, const util::uuid& id,
                      const std::string& element, const std::string& attribute,
                      const std::string& value, std::size_t limit);
void reportNotLessThan(truv::ErrorHandler* handler, const util::uuid& id, const std::string& name,
                       std::int64_t a, const std::string& otherName, std::int64_t b);
// The locator, when given, is moved to each record before its findings.
void checkDeviceLengths(truv::ErrorHandler* handler, const util::uuid& id, InputLocator* locator,
                        const std::string& element,
                        const std::optional<Positioned<struct NonRealTimeMeta::Device>>& device);
void checkTitleLengths(truv::ErrorHandler* handler, const util::uuid& id, InputLocator* locator,
                       const std::string& element, const std::optional<Positioned<Title>>& title);

}  // namespace lumbra
