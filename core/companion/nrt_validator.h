#pragma once
// Checks a clip's non-real-time metadata against itself, against the clip it describes (frame
// by frame for timecode and body UMIDs) and against the clip's sub stream.

#include <cstdint>
#include <functional>
#include <ios>
#include <string>
#include "core/companion/clip_companion_check.h"
#include "core/companion/nrt_vocabularies.h"
#include "truv/ErrorHandler.h"
#include "core/util/locator.h"

namespace lumbra {

class NonRealTimeMetaValidator {
public:
    NonRealTimeMetaValidator();
    virtual ~NonRealTimeMetaValidator();
    // Findings go to the handler; exceptions leave after its stream has been ended.
    virtual void validate(const ClipCompanionCheck& check);
    // Not owned; without one every rule runs and nothing is reported.
    virtual void setErrorHandler(truv::ErrorHandler* handler);

private:
    void checkSelfConsistency(const NonRealTimeMeta& nrt);
    void checkLengths(const NonRealTimeMeta& nrt);
    void checkFrameCounts(const NonRealTimeMeta& nrt);
    void checkVideoFormat(const NonRealTimeMeta& nrt);
    void checkAudioFormat(const NonRealTimeMeta& nrt);
    void checkRecordingMode(const NonRealTimeMeta& nrt);
    void checkRelevantFiles(const NonRealTimeMeta& nrt);

    void checkAgainstClip(const ClipCompanionCheck& check);
    void checkAgainstMedia(const ClipCompanionCheck& check, const std::string& source);
    void checkAgainstEditList(const ClipCompanionCheck& check);
    void checkIdentity(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& master, const std::string& source);
    void checkCreationDate(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& master,
                           const std::string& source, bool rounded, bool asError);
    void checkVideoFormatAgainstClip(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& master,
                                     const std::string& source, bool constantEditUnitSize);
    void checkAudioFormatAgainstClip(const NonRealTimeMeta& nrt, const truv::TRUVMasterMetadata& master,
                                     const std::string& source);
    void checkLtcChangeTable(const NonRealTimeMeta& nrt, const ClipMediaMetadata& clip, const std::string& source);
    void checkBodyUmidChangeTables(const NonRealTimeMeta& nrt, const ClipMediaMetadata& clip,
                                   const std::string& source);
    void checkSubStream(const ClipCompanionCheck& check);

    void moveTo(std::streampos position) { m_locator.position = position; }
    void clearPosition() { m_locator.position = std::streamoff(0); }
    void warning(const util::uuid& id, const std::string& text);
    void error(const util::uuid& id, const std::string& text);
    // "<item> inconsistent with <source>. NRT: '<a>'. <source>: '<b>'" as an error.
    void inconsistent(const std::string& item, const std::string& source, const std::string& a,
                      const std::string& b);
    std::uint32_t parseWith(const VocabularyDescriptor& descriptor, const std::string& path, const std::string& text);
    // Runs one comparison. A value it cannot name (a proxy's codec no table holds, an NRT word
    // outside the naming tables, a number past every range) is a warning about the file that holds
    // it, showing `value`, and the check goes on. False when the comparison did not run through.
    bool named(const std::string& item, const std::string& file, const std::string& value,
               const std::function<void()>& compare);
    void notCompared(const std::string& item, const std::string& file, const std::string& value);

    InputLocator m_locator;
    truv::ErrorHandler* m_handler = nullptr;
    std::string m_nrtFile;   // names the NRT in findings about its values
    std::string m_clipFile;  // the same for the clip's media file
};

// The clip's LTC text of a frame: "hh:mm:ss:ff", the last separator telling drop frame and the
// sub-frame. Fails "valid roundedTiemcodeBase" and "valid decimal units".
std::string formatTimecodeText(const std::uint8_t bytes[4], truv::MXFRational editRate);

// The master metadata's edit rate, else the one the LTC change table implies.
truv::MXFRational frameCheckEditRate(const NonRealTimeMeta& nrt, const ClipMediaMetadata& clip);

// Two-digit upper-case hexadecimal bytes joined by ".".
std::string dottedUmidText(const std::uint8_t* bytes, std::size_t size);

}  // namespace lumbra
