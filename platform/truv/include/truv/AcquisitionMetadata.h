#pragma once
// SMPTE RDD 18 acquisition metadata: the lens-unit, camera-unit and user-defined sets carried per
// frame (picture metadata sets, ANC packets, movie samples), and the parser that builds them.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/records.h"
#include "truv/types.h"

namespace truv {

// Tag of a metadata item whose value is a run of RDD 18 KLV sets.
constexpr std::uint8_t kAcquisitionMetadataItemTag = 0x88;

// A set of local items (2-byte tag, value). Items the set's table does not know are kept as dark
// properties under darkKeyOfTag(tag).
class AcquisitionMetadataObject : public MetadataRoot {
public:
    static KLVKey darkKeyOfTag(std::uint16_t tag);

    bool hasItem(std::uint16_t tag) const { return m_items.count(tag) != 0; }
    std::vector<std::uint8_t> getItem(std::uint16_t tag) const;
    void setItem(std::uint16_t tag, std::vector<std::uint8_t> value) { m_items[tag] = std::move(value); }

protected:
    std::uint64_t itemValue(std::uint16_t tag) const;
    void setItemValue(std::uint16_t tag, std::uint64_t value, std::size_t size);
    KLVKey itemLabel(std::uint16_t tag) const;
    void setItemLabel(std::uint16_t tag, const KLVKey& label) { setItem(tag, {label.bytes.begin(), label.bytes.end()}); }
    MXFRational itemRational(std::uint16_t tag) const;

private:
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_items;
};

#define TRUV_ACQ_VALUE(Name, tag, Type, size) \
    bool has##Name() const { return hasItem(tag); } \
    Type get##Name() const { return static_cast<Type>(itemValue(tag)); } \
    void set##Name(Type v) { setItemValue(tag, static_cast<std::uint64_t>(v), size); }
#define TRUV_ACQ_LABEL(Name, tag) \
    bool has##Name() const { return hasItem(tag); } \
    KLVKey get##Name() const { return itemLabel(tag); } \
    void set##Name(const KLVKey& v) { setItemLabel(tag, v); }

class LensUnitMetadata : public AcquisitionMetadataObject {
public:
    static std::shared_ptr<LensUnitMetadata> create() { return std::make_shared<LensUnitMetadata>(); }
    TRUV_ACQ_VALUE(IrisFNumber, 0x8000, std::uint16_t, 2)
    TRUV_ACQ_VALUE(FocusPositionFromImagePlane, 0x8001, std::uint16_t, 2)
    TRUV_ACQ_VALUE(FocusPositionFromFrontLensVertex, 0x8002, std::uint16_t, 2)
    TRUV_ACQ_VALUE(MacroSetting, 0x8003, bool, 1)
    TRUV_ACQ_VALUE(LensZoom35mmStillCameraEquivalent, 0x8004, std::uint16_t, 2)
    TRUV_ACQ_VALUE(LensZoomActualFocalLength, 0x8005, std::uint16_t, 2)
    TRUV_ACQ_VALUE(OpticalExtenderMagnification, 0x8006, std::uint16_t, 2)
    TRUV_ACQ_VALUE(IrisTNumber, 0x8008, std::uint16_t, 2)
    TRUV_ACQ_VALUE(IrisRingPosition, 0x8009, std::uint16_t, 2)
    TRUV_ACQ_VALUE(FocusRingPosition, 0x800a, std::uint16_t, 2)
    TRUV_ACQ_VALUE(ZoomRingPosition, 0x800b, std::uint16_t, 2)
};

class CameraUnitMetadata : public AcquisitionMetadataObject {
public:
    static std::shared_ptr<CameraUnitMetadata> create() { return std::make_shared<CameraUnitMetadata>(); }
    TRUV_ACQ_LABEL(CaptureGammaEquation, 0x3210)
    TRUV_ACQ_LABEL(CaptureColourPrimaries, 0x3219)
    TRUV_ACQ_LABEL(CodingEquations, 0x321a)
    TRUV_ACQ_LABEL(AutoExposureMode, 0x8100)
    TRUV_ACQ_VALUE(NeutralDensityFilterWheelSetting, 0x8103, std::uint16_t, 2)
    TRUV_ACQ_VALUE(ImageSensorDimensionEffectiveWidth, 0x8104, std::uint16_t, 2)
    TRUV_ACQ_VALUE(ImageSensorDimensionEffectiveHeight, 0x8105, std::uint16_t, 2)
    TRUV_ACQ_VALUE(ImageSensorReadoutMode, 0x8107, std::uint8_t, 1)
    TRUV_ACQ_VALUE(ShutterSpeedAngle, 0x8108, std::uint32_t, 4)
    TRUV_ACQ_VALUE(CameraMasterGainAdjustment, 0x810a, std::int16_t, 2)
    TRUV_ACQ_VALUE(ISOSensitivity, 0x810b, std::uint16_t, 2)
    TRUV_ACQ_VALUE(ElectricalExtenderMagnification, 0x810c, std::uint16_t, 2)
    TRUV_ACQ_VALUE(AutoWhiteBalanceMode, 0x810d, std::uint8_t, 1)
    TRUV_ACQ_VALUE(WhiteBalance, 0x810e, std::uint16_t, 2)
    TRUV_ACQ_VALUE(CameraMasterBlackLevel, 0x810f, std::int16_t, 2)
    TRUV_ACQ_VALUE(CameraKneePoint, 0x8110, std::uint16_t, 2)
    TRUV_ACQ_VALUE(CameraLuminanceDynamicRange, 0x8112, std::uint16_t, 2)
    TRUV_ACQ_VALUE(ExposureIndexOfPhotoMeter, 0x8115, std::uint16_t, 2)
    TRUV_ACQ_VALUE(GammaForCDL, 0x8116, std::uint8_t, 1)
    bool hasCaptureFrameRate() const { return hasItem(0x8106); }
    MXFRational getCaptureFrameRate() const { return itemRational(0x8106); }
    bool hasShutterSpeedTime() const { return hasItem(0x8109); }
    MXFRational getShutterSpeedTime() const { return itemRational(0x8109); }
};

class UserDefinedAcquisitionMetadata : public AcquisitionMetadataObject {
public:
    static std::shared_ptr<UserDefinedAcquisitionMetadata> create() {
        return std::make_shared<UserDefinedAcquisitionMetadata>();
    }
    TRUV_ACQ_LABEL(UDAMSetIdentifier, 0xe000)
    // The maker's items live as dark properties under their generated keys.
    bool hasUserDefinedMetadata(std::uint16_t tag) const { return hasDarkProperty(darkKeyOfTag(tag)); }
    std::vector<std::uint8_t> getUserDefinedMetadata(std::uint16_t tag) const { return getDarkProperty(darkKeyOfTag(tag)); }
};

#undef TRUV_ACQ_VALUE
#undef TRUV_ACQ_LABEL

class MXFAcquisitionMetadataModelParser {
public:
    virtual ~MXFAcquisitionMetadataModelParser() = default;
    // Findings about damaged sets go here (none: no reports, the parse goes on the same).
    virtual void setErrorHandler(const std::shared_ptr<ErrorHandler>& handler) = 0;
    // The sets of every acquisition metadata item (tag 0x88), in order; other items are ignored.
    virtual std::vector<std::shared_ptr<AcquisitionMetadataObject>> parse(const MetadataItems& items) = 0;
};

std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser();

}  // namespace truv
