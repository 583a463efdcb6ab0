/*
 * Forwards file steps to a handle from MetaVolumeFiles and turns each failure into a code, of
 * which fail keeps the first.
 */
#include "metafiles/mf_rmedia_file.h"

namespace NorlWriter {

bool RMediaFile::create(const std::wstring& path, std::int64_t, std::int64_t) {
    m_file = m_volume.create(path);
    return m_file ? true : fail(kErrNotOpen);
}

bool RMediaFile::openFile(const std::wstring& path) {
    m_file = m_volume.open(path);
    return m_file ? true : fail(kErrNotOpen);
}

bool RMediaFile::writeFile(const std::uint8_t* bytes, std::uint64_t size) {
    // Only writes look at the kept error, so a failed open, read or size query also blocks later
    // appends.
    if (m_lastError != 0) return false;
    if (!m_file) return fail(kErrNotOpen);
    std::uint64_t count = size;
    // count comes back as the number written, so a short write counts as a failure.
    return (m_file->write(bytes, count) && count == size) ? true : fail(kErrWrite);
}

bool RMediaFile::readFile(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) {
    count = 0;
    if (!m_file) return fail(kErrNotOpen);
    return m_file->read(buffer, capacity, count) ? true : fail(kErrRead);
}

bool RMediaFile::getFileSize(std::uint64_t& size) {
    if (!m_file) return fail(kErrNotOpen);
    return m_file->getSize(size) ? true : fail(kErrSize);
}

}  // namespace NorlWriter
