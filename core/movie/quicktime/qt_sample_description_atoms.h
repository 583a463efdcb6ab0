/*
 * Models the entries of a sample description as a small class hierarchy with a parallel hierarchy
 * of factories. SampleDescriptionElementAtom holds what all entries share, and the video, sound
 * and timecode classes add their fixed fields and child atoms. On the factory side the generic
 * element factory doubles as the base class, lending its parseHeader and readExtensions to the
 * specific ones. SampleDescriptionAtomFactory ties them together by registering all four and
 * reading the entries in turn.
 */
#pragma once
// The sample description atom and its ProRes video, in24 sound and timecode entries.

#include <set>
#include "core/movie/quicktime/qt_atom.h"

namespace movapi {

// Also used as it is for entries of an unknown type, in which case only these two fields are
// filled and the rest of the payload is not interpreted.
class SampleDescriptionElementAtom : public QTAtom {
    MOVAPI_FIELD(std::vector<std::uint8_t>, reserved, Reserved)
    MOVAPI_FIELD(std::uint16_t, dataReferenceIndex, DataReferenceIndex)
};

// Entries keep their file order and are held by base pointer, so a cast is needed to reach the
// video, sound or timecode fields.
class SampleDescriptionAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<std::shared_ptr<SampleDescriptionElementAtom>>, entries, Entries)
};

// After a successful parse colorTableId is -1 and compressorName has at most 31 bytes, without its
// padding. The extensions keep their file order and can include atoms of unknown type.
class VideoSampleDescriptionAtom : public SampleDescriptionElementAtom {
    MOVAPI_FIELD(std::uint16_t, version, Version)
    MOVAPI_FIELD(std::uint16_t, revisionLevel, RevisionLevel)
    MOVAPI_FIELD(FourCC, vendor, Vendor)
    MOVAPI_FIELD(std::uint32_t, temporalQuality, TemporalQuality)
    MOVAPI_FIELD(std::uint32_t, spatialQuality, SpatialQuality)
    MOVAPI_FIELD(std::uint16_t, width, Width)
    MOVAPI_FIELD(std::uint16_t, height, Height)
    MOVAPI_FIELD(std::uint32_t, horizontalResolution, HorizontalResolution)
    MOVAPI_FIELD(std::uint32_t, verticalResolution, VerticalResolution)
    MOVAPI_FIELD(std::uint32_t, dataSize, DataSize)
    MOVAPI_FIELD(std::uint16_t, frameCount, FrameCount)
    MOVAPI_FIELD(std::string, compressorName, CompressorName)
    MOVAPI_FIELD(std::uint16_t, depth, Depth)
    MOVAPI_FIELD(std::int16_t, colorTableId, ColorTableId)
    MOVAPI_FIELD(std::vector<AtomPtr>, extensions, Extensions)
};

// A parsed entry always has version 1, the only one its factory accepts. The sample rate needs the
// full unsigned range: 48000 is stored as 0xBB800000, which would be negative in a signed 32-bit
// integer.
class SoundSampleDescriptionAtom : public SampleDescriptionElementAtom {
    MOVAPI_FIELD(std::uint16_t, version, Version)
    MOVAPI_FIELD(std::uint16_t, revisionLevel, RevisionLevel)
    MOVAPI_FIELD(FourCC, vendor, Vendor)
    MOVAPI_FIELD(std::uint16_t, numberOfChannels, NumberOfChannels)
    MOVAPI_FIELD(std::uint16_t, sampleSize, SampleSize)
    MOVAPI_FIELD(std::int16_t, compressionId, CompressionId)
    MOVAPI_FIELD(std::uint16_t, packetSize, PacketSize)
    MOVAPI_FIELD(std::uint32_t, sampleRate, SampleRate)  // 16.16 fixed point as stored
    MOVAPI_FIELD(std::uint32_t, samplesPerPacket, SamplesPerPacket)
    MOVAPI_FIELD(std::uint32_t, bytesPerPacket, BytesPerPacket)
    MOVAPI_FIELD(std::uint32_t, bytesPerFrame, BytesPerFrame)
    MOVAPI_FIELD(std::uint32_t, bytesPerSample, BytesPerSample)
    MOVAPI_FIELD(std::vector<AtomPtr>, extensions, Extensions)
};

// The frame rate follows from timeScale divided by frameDuration, so 30000 and 1001 give about
// 29.97, while numberOfFrames is a whole number such as 30. Test sourceReferenceAtom for null
// before use.
class TimecodeSampleDescriptionAtom : public SampleDescriptionElementAtom {
    MOVAPI_FIELD(std::uint32_t, reserved1, Reserved1)
    MOVAPI_FIELD(std::uint32_t, flags, Flags)
    MOVAPI_FIELD(std::uint32_t, timeScale, TimeScale)
    MOVAPI_FIELD(std::uint32_t, frameDuration, FrameDuration)
    MOVAPI_FIELD(std::uint8_t, numberOfFrames, NumberOfFrames)
    MOVAPI_FIELD(std::uint8_t, reserved2, Reserved2)
    MOVAPI_FIELD(AtomPtr, sourceReferenceAtom, SourceReferenceAtom)
};

class SampleDescriptionAtomFactory : public QTFullAtomFactory {
public:
    SampleDescriptionAtomFactory();
    bool accepts(FourCC type) override;
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

// Takes every entry no other factory takes; it is asked last, so it warns for exactly those.
class SampleDescriptionElementAtomFactory : public QTAtomFactory {
public:
    bool accepts(FourCC type) override;
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;

protected:
    // Entry parsers call this first, as it leaves the stream at the first field of their own. It
    // fails when the payload is under eight bytes.
    void parseHeader(const AtomPtr& atom, const Stream& stream);
    // Reads extension atoms while at least a header's worth is left; returns what is left.
    std::int64_t readExtensions(const Stream& stream, InputLocator* locator, std::int64_t left,
                                std::vector<AtomPtr>& extensions);
};

class VideoSampleDescriptionAtomFactory : public SampleDescriptionElementAtomFactory {
public:
    VideoSampleDescriptionAtomFactory();
    // Looks the type up in a set because one entry layout serves six codec types; the sound and
    // timecode factories match a single type each. Types outside the set fall through to the
    // generic factory.
    bool accepts(FourCC type) override { return m_proResTypes.count(type) != 0; }
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;

private:
    // Filled once by the constructor and not changed afterwards; supporting a further type with
    // the same layout means adding its code there.
    std::set<FourCC> m_proResTypes;
};

class SoundSampleDescriptionAtomFactory : public SampleDescriptionElementAtomFactory {
public:
    SoundSampleDescriptionAtomFactory();
    bool accepts(FourCC type) override;
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

class TimecodeSampleDescriptionAtomFactory : public SampleDescriptionElementAtomFactory {
public:
    TimecodeSampleDescriptionAtomFactory();
    bool accepts(FourCC type) override;
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

}  // namespace movapi
