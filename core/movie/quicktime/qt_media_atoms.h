/*
 * Holds the parsed form of what lies below a media information atom, mainly the tables that locate
 * samples. Values stay raw as in the file: nothing here converts fixed point or applies a time
 * scale. To find a sample, a reader combines the tables: sample-to-chunk gives its chunk, chunk
 * offsets give where that starts, and sample sizes give the distance inside it. Time-to-sample
 * supplies the timing.
 */
#pragma once
// Media information, data reference and sample table atoms.

#include "core/movie/quicktime/qt_atom.h"

namespace movapi {

// The containers add no members; the distinct types let a tree walk pick them out by dynamic cast.
class MediaInformationAtom : public QTContainerAtom {};
class BaseMediaInformationHeaderAtom : public QTContainerAtom {};
class TimecodeAtom : public QTContainerAtom {};
class DataInformationAtom : public QTContainerAtom {};
class SampleTableAtom : public QTContainerAtom {};

class VideoMediaInformationHeaderAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint16_t, graphicsMode, GraphicsMode)
    MOVAPI_FIELD(std::uint16_t, opcolorRed, OpcolorRed)
    MOVAPI_FIELD(std::uint16_t, opcolorGreen, OpcolorGreen)
    MOVAPI_FIELD(std::uint16_t, opcolorBlue, OpcolorBlue)
};

// Balance is signed 8.8 fixed point kept as raw bits: 0 is centre and -1.0 appears as 65280.
class SoundMediaInformationHeaderAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint16_t, balance, Balance)
    MOVAPI_FIELD(std::uint16_t, reserved, Reserved)
};

// Carries the video header's fields followed by the sound header's, for media that is neither.
class BaseMediaInfoAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint16_t, graphicsMode, GraphicsMode)
    MOVAPI_FIELD(std::uint16_t, opcolorRed, OpcolorRed)
    MOVAPI_FIELD(std::uint16_t, opcolorGreen, OpcolorGreen)
    MOVAPI_FIELD(std::uint16_t, opcolorBlue, OpcolorBlue)
    MOVAPI_FIELD(std::uint16_t, balance, Balance)
    MOVAPI_FIELD(std::uint16_t, reserved, Reserved)
};

// Describes how timecode text is drawn; fontName is stored without its length byte.
class TimecodeMediaInformationHeaderAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint16_t, textFont, TextFont)
    MOVAPI_FIELD(std::uint16_t, textFace, TextFace)
    MOVAPI_FIELD(std::uint16_t, textSize, TextSize)
    MOVAPI_FIELD(std::uint16_t, reserved, Reserved)
    MOVAPI_FIELD(std::uint16_t, textColorRed, TextColorRed)
    MOVAPI_FIELD(std::uint16_t, textColorGreen, TextColorGreen)
    MOVAPI_FIELD(std::uint16_t, textColorBlue, TextColorBlue)
    MOVAPI_FIELD(std::uint16_t, backgroundColorRed, BackgroundColorRed)
    MOVAPI_FIELD(std::uint16_t, backgroundColorGreen, BackgroundColorGreen)
    MOVAPI_FIELD(std::uint16_t, backgroundColorBlue, BackgroundColorBlue)
    MOVAPI_FIELD(std::string, fontName, FontName)
};

// How to read the data depends on the atom's type, so it is left as bytes.
class DataReferenceElementAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<std::uint8_t>, data, Data)
};

// Sample descriptions refer to these entries by an index starting at 1, so their order must be
// kept.
class DataReferenceAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<std::shared_ptr<DataReferenceElementAtom>>, entries, Entries)
};

// A run of samples with equal duration, in media time units. {10, 512} then {1, 256} covers 11
// samples and 5376 units.
struct TimeToSampleEntry {
    std::uint32_t sampleCount = 0;
    std::uint32_t sampleDuration = 0;
};

// An entry holds until the next one's firstChunk, counted from 1. With 5 chunks, {1, 5} then {4,
// 2} gives 3 * 5 + 2 * 2 = 19 samples.
struct SampleToChunkEntry {
    std::uint32_t firstChunk = 0;
    std::uint32_t samplesPerChunk = 0;
    // Also counted from 1, so subtract 1 before indexing the description entries.
    std::uint32_t sampleDescriptionId = 0;
};

class TimeToSampleAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<TimeToSampleEntry>, entries, Entries)
};

class SampleToChunkAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<SampleToChunkEntry>, entries, Entries)
};

// Test sampleSize first: only when it is 0 does sampleSizes hold one size per sample.
class SampleSizeAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint32_t, sampleSize, SampleSize)
    MOVAPI_FIELD(std::uint32_t, sampleCount, SampleCount)
    MOVAPI_FIELD(std::vector<std::uint32_t>, sampleSizes, SampleSizes)
};

// stco values are widened; the atom's type tells which form the file had.
class ChunkOffsetAtom : public QTFullAtom {
    // Offsets count from the start of the file, so moving the media data means rewriting them.
    MOVAPI_FIELD(std::vector<std::uint64_t>, chunkOffsets, ChunkOffsets)
};

MOVAPI_CONTAINER_FACTORY(MediaInformationAtomFactory)
MOVAPI_CONTAINER_FACTORY(BaseMediaInformationHeaderAtomFactory)
MOVAPI_CONTAINER_FACTORY(TimecodeAtomFactory)
MOVAPI_CONTAINER_FACTORY(DataInformationAtomFactory)
MOVAPI_CONTAINER_FACTORY(SampleTableAtomFactory)
MOVAPI_LEAF_FACTORY(VideoMediaInformationHeaderAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(SoundMediaInformationHeaderAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(BaseMediaInfoAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TimecodeMediaInformationHeaderAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(DataReferenceElementAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TimeToSampleAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(SampleToChunkAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(SampleSizeAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(ChunkOffsetAtomFactory, QTFullAtomFactory)

class DataReferenceAtomFactory : public QTFullAtomFactory {
public:
    // Written out because it needs both a constructor, to register its entry factory, and a parse
    // of its own for the count.
    DataReferenceAtomFactory();
    bool accepts(FourCC type) override;
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

}  // namespace movapi
