#pragma once
// What a correct non-real-time metadata document says about a clip, derived from the clip's
// master metadata, and the bit-rate comparisons between the two.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include "core/companion/nrt_vocabularies.h"
#include "core/companion/umid_text.h"
#include "core/sidecar/media_profile.h"
#include "truv/ErrorHandler.h"
#include "truv/MasterMetadata.h"

namespace lumbra {

using truv::MXFRational;
using truv::TRUVMasterMetadata;

// Ratios compare by cross-multiplication; a zero denominator equals only another zero one.
bool ratiosEqual(const MXFRational& a, const MXFRational& b);

std::string videoCodecName(const TRUVMasterMetadata& metadata, bool constantEditUnitSize,
                           bool proxy, bool mp4);
std::string audioCodecName(std::uint16_t essenceFormat, std::uint32_t quantizationBits,
                           const std::array<std::uint8_t, 24>& channelStatus);
std::string fpsText(const MXFRational& editRate, bool progressive);
std::uint32_t verticalLineCount(std::uint16_t essenceFormat, std::uint32_t displayHeight,
                                bool progressive);
MXFRational pixelAspectRatio(std::uint32_t essenceFormat, const MXFRational& aspectRatio,
                             const std::pair<std::uint32_t, std::uint32_t>& displaySize,
                             bool progressive);
std::string aspectRatioText(const MXFRational& aspectRatio, const MXFRational& pixelAspect);
std::string ratioText(const MXFRational& ratio);
std::uint32_t essenceKindOfVideoCodec(const std::string& videoCodec);
bool codecImpliesCbg(const std::string& videoCodec);

// Warn E_XMLVALIDATOR_NRT_INCONSISTENT when the NRT rate is off by more than a hundredth of
// its unit; nothing happens without a handler.
void checkVideoBitRate(truv::ErrorHandler* handler, const std::string& avgRate,
                       const TRUVMasterMetadata& metadata, const std::string& item,
                       const std::string& clipName);
void checkAudioBitRate(truv::ErrorHandler* handler, const std::string& avgRate,
                       const TRUVMasterMetadata& metadata, std::uint32_t track,
                       const std::string& item, const std::string& clipName, bool subStream);

// Fails "basic UMID" for an extended one.
std::string basicUmidText(const Umid& umid);
std::shared_ptr<MediaProfile::Material> findMaterialByUmid(const MediaProfile& profile,
                                                           const Umid& umid);

}  // namespace lumbra
