/*
 * Fills gaps in a movie's metadata from the XML document embedded in it. The document has to be of
 * the expected type and pass its schema before anything is taken from it. Scan type, aspect ratio
 * and codec are then set where the movie gave none, and the change tables are replayed over the
 * frames to supply timecodes and UMIDs.
 */
#include "core/movie/movie_embedded_nrt.h"

#include "core/companion/body_umid_change_table.h"
#include "core/companion/ltc_change_table.h"
#include "core/movie/video_codec_vocabulary.h"
#include "core/sidecar/nrt_parser.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"

namespace lumbra {

namespace {

// Frames already set keep their values when a table turns out unusable part way.
void replayChangeTables(const NonRealTimeMeta& nrt, const std::string& formatFps, const truv::TRUVDefaultMetadata& metadata,
                        std::vector<MovieFrameMetadata>& frames, const MovieReadState& state) {
    const auto rate = parseFrameRate(formatFps);
    try {
        LTCChangeTableCalculator ltc;
        ltc.initialise(nrt.LtcChangeTable.value, {rate.first, rate.second});
        for (MovieFrameMetadata& frame : frames) {
            // The table moves on one step per frame, so both stay in line; when it ends, the
            // remaining frames are left as they were.
            if (!ltc.advance()) break;
            if (const auto word = ltc.timecodeAt()) {
                frame.userTimecode = *word;
                frame.ltcPosition = std::streamoff(-1);
            }
        }
    } catch (const LTCChangeTableCalculator::FatalError&) {
    }
    // The UMIDs have a try block of their own, so a fatal timecode table does not keep them from
    // being replayed.
    if (state.umidSeen) return;
    try {
        BodyUMIDChangeTableCalculator umids(metadata.editRate);
        umids.initialise(nrt.BodyUmidBasicChangeTable, nrt.BodyUmidWhenChangeTable, nrt.BodyUmidWhereChangeTable,
                         nrt.BodyUmidWhoChangeTable);
        for (MovieFrameMetadata& frame : frames) {
            if (!umids.advance()) break;
            if (const auto umid = umids.bodyUmidAt()) {
                frame.umid = FrameUmid{umid->kind == 1 ? 1 : 0, UmidBytes(umid->bytes)};
                frame.umidPosition = std::streamoff(-1);
            }
        }
    } catch (const BodyUMIDChangeTableCalculator::FatalError&) {
    }
}

}  // namespace

void completeFromEmbeddedNRT(truv::TRUVDefaultMetadata& metadata, const std::shared_ptr<truv::TRUVDefaultMetadata>& owner,
                             std::vector<MovieFrameMetadata>& frames, MovieReadState& state) {
    const std::shared_ptr<xmlDoc> document = makeSharedDoc(readXmlFromMemory(metadata.nrtDescriptiveMetadata, nullptr, nullptr));
    registerSchemaInputCallbacks();
    if (detectXmlFileType(document.get()).type != XmlFileType::NonRealTimeMeta) return;
    if (!validateAgainstSchema(document.get(), "NonRealTimeMetaV210.xsd", nullptr, nullptr)) return;
    const NonRealTimeMeta nrt = NonRealTimeMetaParser().parse(document.get());

    // Unlike the fields below, this one is overwritten whatever it held.
    metadata.materialPackageUID = nrt.TargetMaterial.value.umidRef.value;
    const std::optional<std::string> formatFps = nrtFormatFps(nrt);
    if (formatFps && !state.scanKnown) {
        state.scanKnown = true;
        state.progressive = isProgressiveFormatFps(*formatFps);
    }
    // A denominator of 0 marks a ratio not yet known.
    if (metadata.aspectRatio.denominator == 0) {
        if (const auto aspect = nrtAspectRatio(nrt)) {
            const auto ratio = parseRatio(*aspect, ':');
            metadata.aspectRatio = {static_cast<std::int32_t>(ratio.first), static_cast<std::int32_t>(ratio.second)};
        }
    }
    // 0xFFFF marks a format not yet known. The codec is applied through owner, not through the
    // metadata reference.
    if (metadata.essenceFormat == 0xFFFF) {
        if (const auto codec = nrtVideoCodec(nrt)) interpretVideoCodec(*codec, owner);
    }
    // A timecode already seen ends the work here, so the UMID table is not replayed either.
    if (state.timecodeSeen || !formatFps) return;
    metadata.dropFrame = nrt.LtcChangeTable.value.dropFrame();
    replayChangeTables(nrt, *formatFps, metadata, frames, state);
}

}  // namespace lumbra
