#include "movie/movie_embedded_nrt.h"

#include "movie/video_codec_vocabulary.h"
#include "sidecar/nrt_parser.h"
#include "sidecar/xml_file_type.h"
#include "sidecar/xml_layer.h"

namespace lumbra {

void completeFromEmbeddedNRT(truv::TRUVDefaultMetadata& metadata, const std::shared_ptr<truv::TRUVDefaultMetadata>& owner,
                             std::vector<MovieFrameMetadata>& /*frames*/, MovieReadState& state) {
    const std::shared_ptr<xmlDoc> document = makeSharedDoc(readXmlFromMemory(metadata.nrtDescriptiveMetadata, nullptr, nullptr));
    registerSchemaInputCallbacks();
    if (detectXmlFileType(document.get()).type != XmlFileType::NonRealTimeMeta) return;
    if (!validateAgainstSchema(document.get(), "NonRealTimeMetaV210.xsd", nullptr, nullptr)) return;
    const NonRealTimeMeta nrt = NonRealTimeMetaParser().parse(document.get());

    metadata.materialPackageUID = nrt.TargetMaterial.value.umidRef.value;
    const std::optional<std::string> formatFps = nrtFormatFps(nrt);
    if (formatFps && !state.scanKnown) {
        state.scanKnown = true;
        state.progressive = isProgressiveFormatFps(*formatFps);
    }
    if (metadata.aspectRatio.denominator == 0) {
        if (const auto aspect = nrtAspectRatio(nrt)) {
            const auto ratio = parseRatio(*aspect, ':');
            metadata.aspectRatio = {static_cast<std::int32_t>(ratio.first), static_cast<std::int32_t>(ratio.second)};
        }
    }
    if (metadata.essenceFormat == 0xFFFF) {
        if (const auto codec = nrtVideoCodec(nrt)) interpretVideoCodec(*codec, owner);
    }
    if (state.timecodeSeen || !formatFps) return;
    metadata.dropFrame = nrt.LtcChangeTable.value.dropFrame();
}

}  // namespace lumbra
