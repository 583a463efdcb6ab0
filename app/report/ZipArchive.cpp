/*
 * Writes a deflated zip file through minizip, one entry at a time. A caller starts with create,
 * then for each entry calls openEntry, write as often as needed and closeEntry, and ends with
 * close. The zip handle and the entry-open flag are the shared state, and openEntry, write,
 * closeEntry and close return false when called out of turn. An archive still open at destruction
 * is closed there.
 */
#include "app/report/ZipArchive.h"

#include <QFile>

#include <zip.h>
#include <zlib.h>

#include <algorithm>

namespace {
// Written by a DOS/Windows-era tool with UTF-8 names.
const uLong kVersionMadeBy = 36;
const uLong kUtf8NameFlag = 0x0800;
const int kMemoryLevel = 8;

zipFile handle(void* zip) {
    return static_cast<zipFile>(zip);
}

// DOS dates cover 1980 to 2107 only.
tm_zip zipDate(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    tm_zip zd{};
    // An invalid date has year 0 and lands here too, stored as midnight on 1 January 1980; the
    // month stays 0 because months count from zero.
    if (date.year() < 1980) {
        zd.tm_mday = 1;
        zd.tm_year = 1980;
        return zd;
    }
    zd.tm_sec = static_cast<uInt>(time.second());
    zd.tm_min = static_cast<uInt>(time.minute());
    zd.tm_hour = static_cast<uInt>(time.hour());
    zd.tm_mday = static_cast<uInt>(date.day());
    zd.tm_mon = static_cast<uInt>(date.month() - 1);
    zd.tm_year = static_cast<uInt>(std::min(date.year(), 2107));
    return zd;
}
}  // namespace

ZipArchive::~ZipArchive() {
    close();
}

bool ZipArchive::create(const QString& path) {
    close();
    const QByteArray native = QFile::encodeName(path);
    m_zip = zipOpen64(native.constData(), APPEND_STATUS_CREATE);
    return m_zip != nullptr;
}

bool ZipArchive::openEntry(const QByteArray& utf8Name, const QDateTime& date) {
    if (!m_zip || m_entryOpen)
        return false;
    zip_fileinfo info{};
    info.tmz_date = zipDate(date);
    const int rc = zipOpenNewFileInZip4_64(handle(m_zip), utf8Name.constData(), &info, nullptr, 0, nullptr,
                                           0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                           kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy,
                                           kUtf8NameFlag, 0);
    m_entryOpen = rc == ZIP_OK;
    return m_entryOpen;
}

bool ZipArchive::write(const QByteArray& bytes) {
    return write(bytes.constData(), bytes.size());
}

bool ZipArchive::write(const char* data, qint64 size) {
    if (!m_entryOpen || size < 0)
        return false;
    // The library takes 32-bit lengths.
    const qint64 step = 1 << 30;
    for (qint64 done = 0; done < size; done += step) {
        // Splits a long buffer: 2.5 GiB goes out as 1, 1 and 0.5 GiB. Size 0 succeeds without a
        // call.
        const auto part = static_cast<unsigned>(std::min(step, size - done));
        if (zipWriteInFileInZip(handle(m_zip), data + done, part) != ZIP_OK)
            return false;
    }
    return true;
}

bool ZipArchive::closeEntry() {
    if (!m_entryOpen)
        return false;
    // Cleared before the call, so that close() does not try a failed entry again.
    m_entryOpen = false;
    return zipCloseFileInZip(handle(m_zip)) == ZIP_OK;
}

bool ZipArchive::close() {
    if (!m_zip)
        return false;
    if (m_entryOpen)
        closeEntry();
    const int rc = zipClose(handle(m_zip), nullptr);
    m_zip = nullptr;
    return rc == ZIP_OK;
}

QString ZipArchive::safeEntryName(const QString& name) {
    QString safe = name;
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    // Empty names and those that mean a folder get a leading underscore: an empty name becomes
    // "_", "." becomes "__" and ".." becomes "___".
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.replace(QLatin1Char('.'), QLatin1Char('_')).prepend(QLatin1Char('_'));
    return safe;
}
