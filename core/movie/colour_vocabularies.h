#pragma once
// Camera metadata texts for capture gamma, coding equations and colour primaries, and their
// 16-byte labels.

#include <string>
#include <utility>
#include <vector>
#include "truv/types.h"

namespace velk {
namespace veridane {

using LabelText = std::pair<truv::KLVKey, std::string>;

// The fixed tables, built once.
const std::vector<LabelText>& captureGammaTable();
const std::vector<LabelText>& codingEquationsTable();
const std::vector<LabelText>& colourPrimariesTable();

// The label of a table text (exact, case-sensitive), else of a 32-digit hexadecimal text;
// anything else fails "valid label".
truv::KLVKey labelOfCaptureGamma(const std::string& text);
truv::KLVKey labelOfCodingEquations(const std::string& text);
truv::KLVKey labelOfColourPrimaries(const std::string& text);
truv::KLVKey labelOfHexText(const std::string& text);

// The maker's private label of its camera node, from property, group and item.
truv::KLVKey privateLabel(std::uint8_t property, std::uint8_t group, std::uint8_t item);

}  // namespace veridane
}  // namespace velk
