#pragma once
// A zip archive being written: one entry open at a time, deflated, UTF-8 names.

#include <QByteArray>
#include <QDateTime>
#include <QString>

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // A new archive; an existing file at the path is replaced.
    bool create(const QString& path);
    bool isOpen() const { return m_zip != nullptr; }

    bool openEntry(const QByteArray& utf8Name, const QDateTime& date);
    bool write(const QByteArray& bytes);
    bool write(const char* data, qint64 size);
    bool closeEntry();
    bool close();

    // Makes a file name from user files safe as an entry name: no folders, no drive, no controls.
    static QString safeEntryName(const QString& name);

private:
    void* m_zip = nullptr;
    bool m_entryOpen = false;
};
