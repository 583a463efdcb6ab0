/*
 * Converts paths through QUrl and QFileInfo. The folder is resolved rather than the file, so a
 * deleted file in an existing folder still yields one.
 */
#include "app/file_paths.h"

#include <QDir>
#include <QFileInfo>

QString folderOfUrl(const QUrl& url) {
    const QString folder = QFileInfo(url.toLocalFile()).absoluteDir().canonicalPath();
    return folder.isEmpty() ? QString() : QDir::toNativeSeparators(folder);
}

QString urlPathComponent(const QString& path) {
    return QUrl::fromLocalFile(path).path(QUrl::EncodeDelimiters | QUrl::EncodeReserved);
}
