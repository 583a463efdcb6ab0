/*
 * Stands in for the real clip writer and keeps everything it sees in a shared Script. install()
 * registers a factory whose writers all follow and update the same script, so byte counts and the
 * hash run on from one clip to the next. The script's mutex guards these updates.
 */
#include "testing/fakewriter/fake_clip_writer.h"

#include <thread>
#include "writer/base/error_points.h"
#include "core/api/writer_handoff.h"

namespace fakewriter {

// Passing the previous result as hash continues the sum, so data hashed in pieces gives the same
// value as in one call. The product wraps modulo 2^64.
std::uint64_t fnv1a(const void* data, std::size_t length, std::uint64_t hash) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

void FakeClipWriter::Write(const void* data, std::uint32_t length, std::uint32_t* written) {
    bool logNow = false;
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        // Checked before anything is counted, so a refused write leaves hash and totals alone.
        // With a limit of 100 and 90 bytes accepted, 10 more pass and 11 throw.
        if (m_script->failAtByte && m_script->bytes + length > *m_script->failAtByte) {
            NorlWriter::recordErrorPoint(m_script->failErrorPoint);
            throw NorlWriterException("worker stopped", NorlWriter::kStandardException, nullptr, nullptr, 0,
                                      m_script->failRepairStatus);
        }
        m_script->hash = fnv1a(data, length, m_script->hash);
        m_script->bytes += length;
        ++m_script->writes;
        logNow = m_script->logEveryWrites > 0 && m_script->writes % m_script->logEveryWrites == 0;
        if (logNow) ++m_script->logLines;
    }
    *written = length;
    if (logNow) {
        const std::string line = "writer line " + std::to_string(m_script->logLines);
        // Runs after the lock is released, since a logger that locks the script would otherwise
        // deadlock against the join. Joining makes the line complete before Write returns.
        std::thread([line] { NorlWriter::writeLogLine(line); }).join();
    }
}

void FakeClipWriter::Close(NORL_TRUNCATE_STATUS& status) {
    std::lock_guard<std::mutex> lock(m_script->mutex);
    // Noted before the failure test, so a failed Close also shows in the calls.
    m_script->calls.push_back("Close");
    if (m_script->failOnClose) {
        NorlWriter::recordErrorPoint(m_script->failErrorPoint);
        throw NorlWriterException("close failed", NorlWriter::kStandardException);
    }
    status = m_script->closeStatus;
}

std::int64_t FakeClipWriter::GetFileSize() const {
    std::lock_guard<std::mutex> lock(m_script->mutex);
    return static_cast<std::int64_t>(m_script->bytes);
}

void install(const std::shared_ptr<Script>& script) {
    // The captured pointer keeps the script alive as long as the factory exists.
    velk::veridane::setClipWriterFactoryForTesting(
        [script](const std::wstring&, const std::wstring&, const _Clip_Param& param) {
            {
                std::lock_guard<std::mutex> lock(script->mutex);
                script->calls.push_back("create");
                script->params.push_back(param);
                if (script->failOnCreate) {
                    NorlWriter::recordErrorPoint(script->failErrorPoint);
                    throw NorlWriterException("DataSplitter::init() error result=0x91000005",
                                              NorlWriter::kHeaderAnalysisFailed);
                }
            }
            return std::make_shared<FakeClipWriter>(script);
        });
}

void uninstall() { velk::veridane::setClipWriterFactoryForTesting({}); }

}  // namespace fakewriter
