// The full read of a check: the file once through the progress filter, the writer tee (unless
// the material is 4K or no writer is available) and the read-ahead source, into the validator
// chain; then the drain that gives the writer the rest, and the writer's close.

#include <memory>
#include <optional>
#include <vector>
#include <boost/format.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include "core/api/MXFStatistics.h"
#include "core/api/VeridaneImpl.h"
#include "core/api/catalogue.h"
#include "core/api/error_logger.h"
#include "core/api/message_tables.h"
#include "core/api/norl_handler.h"
#include "core/api/stream_filters.h"
#include "core/api/threaded_source.h"
#include "core/api/validator_handler.h"
#include "core/api/writer_handoff.h"
#include "core/mxf/mxf_file_validator.h"
#include "core/util/assertion.h"
#include "core/util/null_deleter.h"
#include "core/util/text_conversion.h"

namespace velk {
namespace veridane {

namespace {

constexpr std::streamsize kLinkBufferSize = 0x10000;
constexpr std::uint64_t kReadAheadBlockSize = 0x10000;
constexpr int kFileSourceMode = 32;
constexpr int kFileSourceFlags = 180;

using NorlTee = basic_norl_stream_filter<NorlWriter::ClipWriter, NORLHandler, NorlWriterException>;

// The writer's threads must end before a cancellation is reported; its findings no longer count.
void closeQuietly(const std::unique_ptr<WriterSession>& session) {
    if (!session) return;
    try {
        closeWriter(session->writer().get(), nullptr);
    } catch (...) {
    }
}

}  // namespace

bool VeridaneImpl::readWholeFile(const std::string& path, const std::shared_ptr<NORLHandler>& writerRelay) {
    using ProgressFilter = basic_progress_stream_filter<NORLHandler>;
    // The validator reads the chain's components directly (see direct_input); these outlive
    // everything that reads through them.
    std::optional<direct_device<threaded_source>> sourceBelow;
    std::optional<direct_filter<NorlTee>> teeBelow;
    std::optional<direct_filter<ProgressFilter>> progressTop;
    MXFFileValidator validator("");
    const std::shared_ptr<VeridaneImpl> self(this, util::null_deleter());
    validator.setStructureHandler(self);
    validator.setIndexHandler(self);
    validator.setGCStructureHandler(self);
    validator.setSDTICPSystemHandler(self);
    validator.setGCEssenceHandler(self);

    const bool useWriter = m_resolutionClass != kResolutionClass4K && static_cast<bool>(clipWriterFactory());
    // Declared before the stream: the stream's links hold the writer too, and the session must
    // withdraw the log receiver before the last of them is released.
    std::unique_ptr<WriterSession> session;
    auto stream = std::make_shared<boost::iostreams::filtering_istream>();
    stream->push(ProgressFilter(writerRelay, kProgressInterval), kLinkBufferSize);
    if (useWriter) {
        const bool avc = m_statistics && m_statistics->isAVC();
        session = std::make_unique<WriterSession>(clipWriterFactory(), avc, writerRelay);
        stream->push(NorlTee(session->writer(), writerRelay), kLinkBufferSize);
    }
    truv::file_source source(util::widen(path), kFileSourceMode, kFileSourceFlags);
    const std::string cannotOpen =
        (boost::format(translate(kDomainDetailedMsg, "cannot open MXF file for reading: %1%")) % path).str();
    util::assert_true(source.is_open(), cannotOpen.c_str());
    stream->push(threaded_source(source, kReadAheadBlockSize), kLinkBufferSize);
    util::assert_true(stream->good(), cannotOpen.c_str());
    direct_input* below = &sourceBelow.emplace(stream->component<threaded_source>(useWriter ? 2 : 1));
    if (useWriter) below = &teeBelow.emplace(stream->component<NorlTee>(1), below);
    ProgressFilter* progress = stream->component<ProgressFilter>(0);
    progress->readDirectlyFrom(below);
    const auto input = std::make_shared<direct_istream>(&progressTop.emplace(progress, below), kLinkBufferSize);

    bool complete = false;
    try {
        validator.validate(path, input, 0, m_validatorHandler);
        checkIndexStartPositions();
        complete = true;
    } catch (const ErrorLogger::FatalErrorException&) {
        if (m_callBack->isCancelled()) {
            closeQuietly(session);
            throw VeridaneCallBack::CancelCheckException();
        }
        // A read that ended on a fatal finding is never a pass, even when no summary row names it.
        if (m_callBack->lowestLevel() > CheckResult::Refused)
            reportCheckError();
    } catch (const NorlWriterException&) {
        throw;
    } catch (const std::exception& e) {
        if (m_callBack->isCancelled()) {
            closeQuietly(session);
            throw VeridaneCallBack::CancelCheckException();
        }
        reportCheckError();
        m_callBack->messageNoThrow(
            (boost::format(translate(kDomainDetailedMsg, "Error reading file - %1%")) % e.what()).str());
    }

    if (session) {
        const NorlTee* tee = stream->component<NorlTee>(1);
        std::vector<char> buffer(kLinkBufferSize);
        while (input->good() && !tee->stopped()) input->read(buffer.data(), kLinkBufferSize);
        util::assert_true(!input->bad(), "stream OK");
        writerRelay->reportRefusal(false);
        closeWriter(session->writer().get(), m_callBack.get());
    }
    writerRelay->drainLog(false);
    return complete;
}

}  // namespace veridane
}  // namespace velk
