/*
 * Keeps one process-wide error point and the refusal detail that goes with it, and moves both into
 * an exception while it is being built. The first recorded point holds until it is taken with
 * reset, and what arrives in between is dropped. A check may note its detail first and its point
 * afterwards, because a detail is accepted only while no point is stored. The store's mutex guards
 * the point and the detail; the atomic flag lets hasErrorPoint answer without locking.
 */
#include "writer/base/NorlWriterException.h"

#include <atomic>
#include <mutex>
#include "writer/base/error_points.h"

namespace {

NorlWriterException::NORLREPAIR_STATUS repairStatusOf(std::int32_t value) {
    // Only 0, 1 and 2 are cast; 3 or -1 becomes NORL_REPAIR_FAIL.
    if (value >= 0 && value <= 2) return static_cast<NorlWriterException::NORLREPAIR_STATUS>(value);
    return NorlWriterException::NORL_REPAIR_FAIL;
}

struct ErrorPointStore {
    std::mutex mutex;
    util::uuid value = NorlWriter::errorpoint::empty;
    NorlWriter::RefusalDetail detail;
    std::atomic<bool> recorded{false};
};

ErrorPointStore& store() {
    static ErrorPointStore s;
    return s;
}

}  // namespace

NorlWriterException::NorlWriterException(const std::string& message, std::uint32_t code, const wchar_t* file,
                                         const wchar_t* function, std::int32_t line, std::int32_t repairStatus)
    : std::domain_error(message), m_code(code), m_repairStatus(repairStatusOf(repairStatus)), m_file(file),
      m_function(function), m_line(line) {
    // The detail is a member constructed after the point: both are taken here, together.
    m_errorPoint = NorlWriter::takeErrorPoint(true, &m_detail);
}

void NorlWriterException::setRepairStatus(std::int32_t status) { m_repairStatus = repairStatusOf(status); }

namespace NorlWriter {

void recordErrorPoint(const util::uuid& id) {
    ErrorPointStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.value == errorpoint::empty) {
        s.value = id;
        s.recorded = id != errorpoint::empty;
    }
}

bool hasErrorPoint() { return store().recorded.load(); }

util::uuid takeErrorPoint(bool reset, RefusalDetail* detail) {
    ErrorPointStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const util::uuid id = s.value;
    if (detail) *detail = s.detail;
    if (reset) {
        s.value = errorpoint::empty;
        s.detail = RefusalDetail();
        s.recorded = false;
    }
    return id;
}

void recordErrorPoint(const util::uuid& id, const RefusalDetail& detail) {
    ErrorPointStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.value == errorpoint::empty) {
        s.value = id;
        // A detail noted earlier by recordRefusalDetail wins; the one passed here only fills an
        // empty slot.
        if (s.detail.kind == RefusalDetail::Kind::None) s.detail = detail;
        s.recorded = id != errorpoint::empty;
    }
}

void recordRefusalDetail(const RefusalDetail& detail) {
    ErrorPointStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.value == errorpoint::empty && s.detail.kind == RefusalDetail::Kind::None) s.detail = detail;
}

void noteRefusalFrame(std::int64_t frame) {
    ErrorPointStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The frame completes a pending detail: there must be one, its point not yet recorded, and its
    // frame still unknown (-1).
    if (s.value == errorpoint::empty && s.detail.kind != RefusalDetail::Kind::None && s.detail.frame < 0)
        s.detail.frame = frame;
}

}  // namespace NorlWriter
