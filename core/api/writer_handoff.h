#pragma once
// The check's side of the writer library: the clip parameters it gives, how a writer is made,
// and how the close status is reported.

#include <functional>
#include <memory>
#include <string>
#include "writer/api/ClipWriter.h"
#include "core/api/norl_handler.h"
#include "core/api/veridane_handler.h"

namespace velk {
namespace veridane {

inline constexpr util::uuid truncateAnnulusId = util::uuid::parse("b9e507fb-83c8-11e5-88e9-00237d535bd8");
inline constexpr util::uuid truncateDurationId = util::uuid::parse("b9e507fc-83c8-11e5-88e9-00237d535bd8");
inline constexpr util::uuid truncateAudioId = util::uuid::parse("b9e51301-83c8-11e5-88e9-00237d535bd8");

// avcFlag: the file's essence is AVC (it sets the recording-format flag).
_Clip_Param makeClipParam(bool avcFlag);

using ClipWriterFactory = std::function<std::shared_ptr<NorlWriter::ClipWriter>(
    const std::wstring& root, const std::wstring& clipName, const _Clip_Param& param)>;

// The writer library's own clip writer; the check calls it with two empty paths, so the re-wrap
// proves the clip can be recorded without writing to any volume.
ClipWriterFactory libraryClipWriterFactory();

// Whether the shipped library re-wraps every non-4K check.
inline constexpr bool kRewrapInstalled = true;

// Tests install a writer double or the library's writer here, or an empty factory for a check
// without the writer.
void setClipWriterFactoryForTesting(ClipWriterFactory factory);
const ClipWriterFactory& clipWriterFactory();

// Closes the writer and, with a relay, reports why it shortened the clip. A NorlWriterException
// of the close passes to the caller.
void closeWriter(NorlWriter::ClipWriter* writer, CallBackRelay* relay);

// One check's writer: created with the check's log receiver, which is withdrawn before the
// writer is released.
class WriterSession {
public:
    // Throws NorlWriterException when the writer cannot be created.
    WriterSession(const ClipWriterFactory& factory, bool avcFlag, const std::shared_ptr<NORLHandler>& handler);
    ~WriterSession();
    WriterSession(const WriterSession&) = delete;
    WriterSession& operator=(const WriterSession&) = delete;

    const std::shared_ptr<NorlWriter::ClipWriter>& writer() const { return m_writer; }

private:
    std::shared_ptr<NorlWriter::ClipWriter> m_writer;
};

}  // namespace veridane
}  // namespace velk
