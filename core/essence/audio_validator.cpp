/*
 * Sits in a chain of MXF handlers and checks the size of frame-wrapped sound elements while
 * passing events on. The header metadata decides whether checking is on and supplies tracks,
 * channels and rates. Each content package then resets the per-package counters, and acceptElement
 * measures every matching sound element from its key and length alone. The first such element of a
 * package also feeds a running total that is compared with the count expected from the edit rate.
 * The next handlers may be null, and findings go to the error handler if there is one.
 */
#include "core/essence/audio_validator.h"

#include <string>
#include "core/api/MXFStatistics.h"
#include "core/api/message_ids.h"
#include "truv/HeaderMetadata.h"

namespace velk {
namespace veridane {

namespace {

// 06.0e.2b.34.01.02.01.vv.0d.01.03.01.16.xx.01|03.xx
bool isFrameWrappedSoundKey(const truv::KLVKey& key) {
    static const std::uint8_t prefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x00, 0x0d, 0x01, 0x03, 0x01, 0x16};
    // Byte 7 is the registry version and may differ. Byte 13 lies past the prefix and isn't
    // tested, and byte 14 has to be 01 or 03.
    for (std::size_t i = 0; i < sizeof prefix; ++i)
        if (i != 7 && key[i] != prefix[i]) return false;
    return key[14] == 0x01 || key[14] == 0x03;
}

}  // namespace

AudioValidator::AudioValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                               truv::MXFGCStructureHandler* nextGCStructure)
    : m_nextMetadata(nextMetadata), m_nextEssence(nextEssence), m_nextGCStructure(nextGCStructure) {}

void AudioValidator::startHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}

void AudioValidator::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}

void AudioValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}

void AudioValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    // Switched off first, so that a root that isn't a Preface, or metadata that throws below,
    // leaves no check running on values from an earlier header.
    m_enabled = false;
    const auto preface = std::dynamic_pointer_cast<truv::Preface>(root);
    if (!preface) return;
    try {
        m_master = truv::createTRUVMasterMetadata(preface);
        // Takes bits 8 to 15 of the format: 0x0210 gives 2 and turns the checks on, 0x0310 gives 3
        // and leaves them off.
        const std::uint32_t audio = (m_master->getEssenceFormat() >> 8) & 0xff;
        m_enabled = audio == 2 || audio == 4;
    } catch (const std::exception&) {
        m_enabled = false;
    }
}

bool AudioValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // The check reports but doesn't influence the answer, which comes from the next handler;
    // without one the element is declined.
    if (m_enabled && m_master) checkElement(key, length);
    return m_nextEssence && m_nextEssence->acceptElement(key, length);
}

void AudioValidator::checkElement(const truv::KLVKey& key, std::uint64_t length) {
    if (!isFrameWrappedSoundKey(key)) return;
    // m_packageElements is the index of the track this element belongs to, so it must stay below
    // the track count. There is no once-only flag here: every surplus element is reported.
    if (m_packageElements >= m_master->getAudioTrackCount()) {
        if (m_errorHandler) m_errorHandler->error(E_MXFVALIDATOR_AUDIO_ELEMENT, "more audio elements than audio tracks");
        return;
    }
    const std::uint32_t channels = m_master->getAudioTrackChannelCount(m_packageElements);
    // Bytes of one sample across the channels of the track, with bits rounded up to whole bytes:
    // 20 bits take (20 + 7) / 8 = 3 bytes, so two channels take 6. A zero has to be caught below,
    // before the divisions.
    const auto bytesPerFrame = static_cast<std::uint16_t>(channels * ((m_master->getQuantizationBits() + 7) / 8));
    if (bytesPerFrame == 0) {
        if (m_errorHandler)
            m_errorHandler->error(E_MXFVALIDATOR_AUDIO_ELEMENT, "calculated sample size for audio element is 0");
        return;
    }
    // Reported once per validator. With 6 bytes per sample, 5760 bytes pass and 5762 leave a
    // remainder of 2.
    if (!m_wholeSamplesReported) {
        m_wholeSamplesReported = length % bytesPerFrame != 0;
        if (m_wholeSamplesReported && m_errorHandler)
            m_errorHandler->error(E_MXFVALIDATOR_AUDIO_WHOLE_SAMPLES, "audio element doesn't contain a whole number of samples");
    }
    const std::uint64_t samples = length / bytesPerFrame;

    if (m_packageElements == 0) {
        // One element per package stands for the audio length, so parallel tracks aren't added up.
        // The total must include this package before checkSync compares it.
        m_totalSamples += samples;
        checkSync();
        m_firstElementSamples = samples;
    } else if (!m_editUnitSamplesReported &&
               rationalsEqual(m_master->getAudioSamplingRate(m_channelOffset), m_master->getAudioSamplingRate(0))) {
        m_editUnitSamplesReported = samples != m_firstElementSamples;
        if (m_editUnitSamplesReported && m_errorHandler)
            m_errorHandler->warning(E_MXFVALIDATOR_AUDIO_EDIT_UNIT_SAMPLES,
                                    "audio element contains a different number of samples to other elements in the same edit unit");
    }
    // Both positions move together, after the lookups above have used them, and point to the next
    // track and its first channel.
    ++m_packageElements;
    m_channelOffset += channels;
}

// Compares the samples so far with the number due after the edit units so far. At 25/1 and 48000/1
// one unit needs 48000 / 25 = 1920 samples; at 30000/1001 it needs 1601.6, rounded up to 1602.
// Working from the total rather than per unit lets packages of uneven size even out.
void AudioValidator::checkSync() {
    const truv::MXFRational rate = m_master->getAudioSamplingRate(0);
    const truv::MXFRational edit = m_master->getEditRate();
    if (rate.numerator <= 0 || rate.denominator <= 0 || edit.numerator <= 0 || edit.denominator <= 0) {
        // Without both rates there is no expected count: say so once rather than divide by zero.
        if (!m_rateReported && m_errorHandler)
            m_errorHandler->warning(E_MXFVALIDATOR_AUDIO_SYNC,
                                    "audio video sync not checked: edit rate or audio sampling rate is not positive");
        m_rateReported = true;
        return;
    }
    if (m_syncReported) return;
    using Wide = unsigned __int128;
    // m_editUnit is an index, so one is added to get a count; a negative count is taken as 0.
    const Wide units = static_cast<Wide>(m_editUnit + 1 > 0 ? m_editUnit + 1 : 0);
    // The unit count is multiplied in 128 bits, since three factors could outgrow 64 bits in a
    // long file or with large rate terms.
    const Wide numerator = units * (static_cast<std::uint64_t>(edit.denominator) * static_cast<std::uint64_t>(rate.numerator));
    const Wide denominator = static_cast<std::uint64_t>(edit.numerator) * static_cast<std::uint64_t>(rate.denominator);
    // Adding denominator - 1 rounds the division up.
    const auto expected = static_cast<std::int64_t>((numerator + denominator - 1) / denominator);
    const auto total = static_cast<std::int64_t>(m_totalSamples);
    const std::int64_t gap = expected > total ? expected - total : total - expected;
    // A gap of 99 samples either way is accepted and 100 is reported. The flag then ends the
    // comparison for good, as the gap would otherwise be reported again for each package.
    m_syncReported = gap >= 100;
    if (m_syncReported && m_errorHandler)
        m_errorHandler->warning(E_MXFVALIDATOR_AUDIO_SYNC, "potential audio video sync error detected, expected " +
                                                               std::to_string(expected) + " audio samples found " +
                                                               std::to_string(total) + " audio samples");
}

void AudioValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
}

// The content isn't examined, because key and length were enough for the check in acceptElement.
void AudioValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
}

void AudioValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
}

void AudioValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
}

void AudioValidator::setLengthForm(std::uint8_t form) {
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}

void AudioValidator::startGenericContainer(std::uint32_t bodySID) {
    if (m_nextGCStructure) m_nextGCStructure->startGenericContainer(bodySID);
}

void AudioValidator::endGenericContainer() {
    if (m_nextGCStructure) m_nextGCStructure->endGenericContainer();
}

void AudioValidator::startContentPackage() {
    if (m_nextGCStructure) m_nextGCStructure->startContentPackage();
    // Moves to the next edit unit before its elements arrive, as checkSync counts this one in.
    // m_totalSamples is left alone because it runs over all packages, while the three values below
    // describe a single package.
    ++m_editUnit;
    m_packageElements = 0;
    m_channelOffset = 0;
    m_firstElementSamples = 0;
}

void AudioValidator::endContentPackage() {
    // No check is pending here: sync was compared at the package's first measured sound element.
    if (m_nextGCStructure) m_nextGCStructure->endContentPackage();
}

void AudioValidator::startSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->startSystemItem();
}

void AudioValidator::endSystemItem() {
    if (m_nextGCStructure) m_nextGCStructure->endSystemItem();
}

void AudioValidator::startEssenceItem(std::uint8_t itemType) {
    // Item borders don't touch the counters, so sound elements are numbered through the whole
    // content package.
    if (m_nextGCStructure) m_nextGCStructure->startEssenceItem(itemType);
}

void AudioValidator::endEssenceItem() {
    if (m_nextGCStructure) m_nextGCStructure->endEssenceItem();
}

void AudioValidator::fillItem(std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->fillItem(length);
}

void AudioValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextGCStructure) m_nextGCStructure->unknownItem(key, length);
}

}  // namespace veridane
}  // namespace velk
