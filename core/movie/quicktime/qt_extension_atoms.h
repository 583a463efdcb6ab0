/*
 * Gives the values parsed from sample description extensions a typed home, so readers pick one by
 * dynamic cast instead of by byte position. The classes store fields and do no checking. A factory
 * declared at the end goes with each class, and its base follows the atom's:
 * AudioChannelLayoutAtom alone is a full atom, and the decompression parameters alone are a
 * container.
 */
#pragma once
// Extension atoms of video, sound and timecode sample descriptions.

#include <array>
#include "core/movie/quicktime/qt_atom.h"

namespace movapi {

// A fieldCount of 1 means progressive; the ordering matters only with two fields.
class FieldVideoSampleDescriptionExtensionAtom : public QTAtom {
    MOVAPI_FIELD(std::uint8_t, fieldCount, FieldCount)
    MOVAPI_FIELD(std::uint8_t, fieldOrdering, FieldOrdering)
};

// Only the quotient has meaning: 4 and 3 describe the same pixel shape as 8 and 6.
class PixelAspectRatioVideoSampleDescriptionExtensionAtom : public QTAtom {
    MOVAPI_FIELD(std::uint32_t, horizontalSpacing, HorizontalSpacing)
    MOVAPI_FIELD(std::uint32_t, verticalSpacing, VerticalSpacing)
};

// The type decides how the indexes are read; with nclc, 1 in all three means BT.709.
class ColorParametersVideoSampleDescriptionExtensionAtom : public QTAtom {
    MOVAPI_FIELD(FourCC, colorParameterType, ColorParameterType)
    MOVAPI_FIELD(std::uint16_t, primariesIndex, PrimariesIndex)
    MOVAPI_FIELD(std::uint16_t, transferFunctionIndex, TransferFunctionIndex)
    MOVAPI_FIELD(std::uint16_t, matrixIndex, MatrixIndex)
};

// Four fractions kept unreduced, so check a denominator for zero before dividing. Offsets may be
// negative in the format: -1 appears here as 4294967295.
class CleanApertureVideoSampleDescriptionExtensionAtom : public QTAtom {
    MOVAPI_FIELD(std::uint32_t, apertureWidthNumerator, ApertureWidthNumerator)
    MOVAPI_FIELD(std::uint32_t, apertureWidthDenominator, ApertureWidthDenominator)
    MOVAPI_FIELD(std::uint32_t, apertureHeightNumerator, ApertureHeightNumerator)
    MOVAPI_FIELD(std::uint32_t, apertureHeightDenominator, ApertureHeightDenominator)
    MOVAPI_FIELD(std::uint32_t, horizontalOffsetNumerator, HorizontalOffsetNumerator)
    MOVAPI_FIELD(std::uint32_t, horizontalOffsetDenominator, HorizontalOffsetDenominator)
    MOVAPI_FIELD(std::uint32_t, verticalOffsetNumerator, VerticalOffsetNumerator)
    MOVAPI_FIELD(std::uint32_t, verticalOffsetDenominator, VerticalOffsetDenominator)
};

// The endian atom sits among this container's children, not beside it.
class DecompressionParametersSoundSampleDescriptionExtensionAtom : public QTContainerAtom {};

class FormatSoundSampleDescriptionExtensionAtom : public QTAtom {
    MOVAPI_FIELD(FourCC, dataFormat, DataFormat)
};

// A value of 1 means little-endian samples.
class EndianSoundSampleDescriptionExtensionAtom : public QTAtom {
    MOVAPI_FIELD(std::uint16_t, littleEndian, LittleEndian)
};

// Has no fields because its presence alone ends the list.
class TerminatorSoundSampleDescriptionExtensionAtom : public QTAtom {};

struct ChannelDescription {
    std::uint32_t channelLabel = 0;
    std::uint32_t channelFlags = 0;
    std::array<std::uint32_t, 3> coordinates{};  // raw words, not converted
};

// The layout tag tells whether the bitmap or the descriptions apply, so read it first.
class AudioChannelLayoutAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint32_t, layoutTag, LayoutTag)
    MOVAPI_FIELD(std::uint32_t, channelBitmap, ChannelBitmap)
    MOVAPI_FIELD(std::vector<ChannelDescription>, channelDescriptions, ChannelDescriptions)
};

class TimecodeNameSourceReferenceAtom : public QTAtom {
    MOVAPI_FIELD(std::uint16_t, language, Language)
    MOVAPI_FIELD(std::string, name, Name)
};

// The second argument must match the atom's base, or version and flags would be misread.
MOVAPI_LEAF_FACTORY(FieldVideoSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(PixelAspectRatioVideoSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(ColorParametersVideoSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(CleanApertureVideoSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(FormatSoundSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(EndianSoundSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(TerminatorSoundSampleDescriptionExtensionAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(AudioChannelLayoutAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TimecodeNameSourceReferenceAtomFactory, QTAtomFactory)
MOVAPI_CONTAINER_FACTORY(DecompressionParametersSoundSampleDescriptionExtensionAtomFactory)

}  // namespace movapi
