#pragma once
// Test support: the Qt warnings of a test run, so a test can insist that QML loaded cleanly.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qtwarnings {

inline QStringList& warnings() {
    static QStringList list;
    return list;
}

// For qInstallMessageHandler: keeps everything above debug and info.
inline void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) warnings() << text;
}

}  // namespace qtwarnings
