#pragma once
// Small stateless helpers over MXF values: label and timestamp comparison, conditional reports,
// edit-rate classes for timecode, timecode fields and label batches held in dark properties.

#include <cstdint>
#include <ctime>
#include <istream>
#include <string>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/TimecodeCalculator.h"
#include "truv/types.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

// Hours, minutes, seconds, frames and the calculator's fifth byte.
using TimecodeFields = truv::TimecodeFields;

// Byte 7, the registry version, takes no part.
bool equalsIgnoringVersion(const truv::KLVKey& a, const truv::KLVKey& b);
bool timestampsDiffer(const truv::MXFTimestamp& a, const truv::MXFTimestamp& b);

// The condition; when it is false the finding goes to the handler, if there is one.
bool reportErrorUnless(const bool& condition, const util::uuid& id, const std::string& text,
                       truv::ErrorHandler* handler);
bool reportWarningUnless(const bool& condition, const util::uuid& id, const std::string& text,
                         truv::ErrorHandler* handler);
void reportError(const util::uuid& id, const std::string& text, truv::ErrorHandler* handler);

// 48000/1001, 48, 50, 60000/1001 or 60 frames a second, compared as fractions.
bool isHighFrameRateEditRate(const truv::MXFRational& rate);
// 30, 25 or 24, with the whole-frame rate divided by it in `multiplier` (50 -> 25 x 2).
std::uint16_t roundedTimecodeBase(const truv::MXFRational& rate, std::uint8_t& multiplier);
std::uint16_t roundedTimecodeBase(const truv::MXFRational& rate);

truv::MXFTimestamp timestampFromTm(const std::tm& time);
std::tm currentUtcTime();

TimecodeFields makeTimecodeFields(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                  std::uint8_t frames, std::uint8_t fifth);
TimecodeFields timecodeFields(std::int64_t frameCount, const truv::TimecodeCalculator& calculator);
bool timecodeFieldsEqual(const TimecodeFields& a, const TimecodeFields& b);

// Same length and the same code points.
bool wideTextEquals(const wchar_t* text, const std::wstring& other);

// A batch (count, item length, items) whose items begin with a label; the rest of each item is
// skipped. Short or malformed batches fail an assertion.
void readLabelBatch(std::istream& in, std::vector<truv::KLVKey>& labels);
std::vector<truv::KLVKey> darkPropertyLabels(const truv::MetadataRoot& preface, const truv::KLVKey& key);

}  // namespace veridane
}  // namespace velk
