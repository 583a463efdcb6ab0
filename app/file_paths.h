#pragma once
// Path texts shown for and derived from the files of the lists.

#include <QString>
#include <QUrl>

// Canonical folder of the URL's local file, native separators; empty when the folder is missing.
QString folderOfUrl(const QUrl& url);
// Path component of the local-file URL of path, delimiters and reserved characters encoded.
QString urlPathComponent(const QString& path);
