/*
 * Watches header metadata events for an embedded NRT document and passes each event on to the next
 * handler. A delivered preface is searched from its scheme list through a material package's
 * tracks to one text-based object, whose text takeText stores after checking its payload scheme.
 * Dark NRT data skips that search and is stored as it stands. Both routes write the same string,
 * so a later find replaces an earlier one.
 */
#include "core/mxf/nrt_grabber.h"

#include <algorithm>
#include "core/api/message_ids.h"
#include "core/mxf/mxf_helpers.h"
#include "truv/HeaderMetadata.h"

namespace velk {
namespace veridane {

namespace {

bool hasTextBasedScheme(const truv::Preface& preface) {
    const auto schemes = preface.getDMSchemes();
    return std::any_of(schemes.begin(), schemes.end(),
                       [](const truv::KLVKey& scheme) { return scheme.equalsIgnoringVersion(kTextBasedDMScheme); });
}

// The text-based object of a track's single-component DM sequence; null when the track holds none.
// `stop` is set when the search must end at this track.
std::shared_ptr<truv::TextBasedObject> textObjectOf(const truv::GenericTrack& track, bool& stop) {
    if (!dynamic_cast<const truv::StaticTrack*>(&track)) return nullptr;
    const auto segment = track.getSegment();
    if (!segment || !segment->getDataDefinition().equalsIgnoringVersion(kDescriptiveMetadataDataDefinition))
        return nullptr;
    const auto sequence = std::dynamic_pointer_cast<truv::Sequence>(segment);
    if (!sequence) return nullptr;
    // Zero or several components end the whole search, so later tracks are not looked at. The
    // earlier returns leave `stop` alone and only pass over this track.
    if (sequence->getStructuralComponentsCount() != 1) {
        stop = true;
        return nullptr;
    }
    const auto dmSegment = std::dynamic_pointer_cast<truv::DMSegment>(sequence->getStructuralComponent(0));
    const auto framework =
        dmSegment ? std::dynamic_pointer_cast<truv::TextBasedDMFramework>(dmSegment->getDMFramework()) : nullptr;
    if (!framework) return nullptr;
    auto object = framework->getTextBasedObject();
    // Only these two set types may leave here, because takeText casts whatever is not UTF-16 to
    // the UTF-8 set without a check. A null object fails both casts.
    if (!std::dynamic_pointer_cast<truv::UTF8TextBasedSet>(object) &&
        !std::dynamic_pointer_cast<truv::UTF16TextBasedSet>(object))
        return nullptr;
    stop = true;
    return object;
}

}  // namespace

// A single-item key of the private range: readers that do not know it step over it as dark data
// inside the header metadata (an essence element's key would end the header metadata there).
// Byte 7, the registry version, is not compared.
const truv::KLVKey kDarkNRTMetadataKey = {
    {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x0e, 0x06, 0x7f, 0x03, 0x15, 0x01, 0x7f, 0x00}};

NRTGrabber::NRTGrabber(truv::TRUVMetadataHandler* next, truv::ErrorHandler* errorHandler)
    : m_next(next), m_errorHandler(errorHandler) {}

void NRTGrabber::startHeaderMetadata() {
    if (m_next) m_next->startHeaderMetadata();
}

void NRTGrabber::endHeaderMetadata() {
    if (m_next) m_next->endHeaderMetadata();
}

void NRTGrabber::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    // Forwarding comes first, so the next handler gets the root even when the search below returns
    // early.
    if (m_next) m_next->headerMetadata(root);
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    // Returning here keeps text found in an earlier delivery; nothing on this route clears it.
    if (!preface || !hasTextBasedScheme(*preface)) return;
    const auto package = findFirstOfType<truv::MaterialPackage>(
        preface->getContentStorage(), &truv::ContentStorage::getPackage, &truv::ContentStorage::getPackagesCount);
    if (!package) return;
    for (std::size_t i = 0; i < package->getTracksCount(); ++i) {
        const auto track = package->getTrack(i);
        if (!track) continue;
        bool stop = false;
        const auto object = textObjectOf(*track, stop);
        // A found object also sets `stop`, so its text must be taken before that flag is tested.
        // The search ends there even if takeText turns the payload scheme down.
        if (object) takeText(*object);
        if (stop) return;
    }
}

void NRTGrabber::takeText(const truv::TextBasedObject& object) {
    const truv::KLVKey scheme = object.getTextBasedMetadataPayloadSchemeID();
    if (!kNRTPayloadSchemeKey.matches(scheme)) return;
    if (const auto* utf16 = dynamic_cast<const truv::UTF16TextBasedSet*>(&object))
        m_nrtText = util::wstring_to_utf8(utf16->getUTF16TextData());
    else
        m_nrtText = static_cast<const truv::UTF8TextBasedSet&>(object).getUTF8TextData();
    // An unsupported version is reported, but the text stored above stays available.
    if (!isSupportedNRTSchemeVersion(scheme) && m_errorHandler)
        m_errorHandler->error(E_MXFVALIDATOR_UNSUPPORTED_NRT_DM_SCHEMA_VERSION, "invalid NRT DM schema version");
}

void NRTGrabber::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_next) m_next->darkNRTMetadata(bytes, length);
    // The bytes are copied, so the pointer need only be valid during the call. Null or zero length
    // clears text from either route.
    if (bytes && length)
        m_nrtText.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    else
        m_nrtText.clear();
}

}  // namespace veridane
}  // namespace velk
