/*
 * Makes the program's C++ types and values known to Qt's meta-object system and to QML. The two
 * register functions act on the whole process and the third on a single engine's root context. All
 * three belong before the engine loads its QML, which looks up the types and properties by these
 * names.
 */
#include "app/qml_registration.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>
#include <QQmlContext>
#include <QUrl>
#include <QtQml>

#include "app/check_list_model.h"
#include "app/mxf_file_loader.h"
#include "app/report/ReportGenerator.h"
#include "vdn_version.h"
#include "app/veridane_validator.h"

namespace {
// The QML import name. program_types.h spells out the same text for its own types, so a change
// here has to be made there too.
const char* const kModule = "veridaneValidatorLib";
}

void registerVdnMetaTypes() {
    // The strings must match the spelling in signal and property declarations, because Qt looks up
    // the types of queued arguments by name.
    qRegisterMetaType<velk::veridane::CheckResult::Enum>("velk::veridane::CheckResult::Enum");
    qRegisterMetaType<Q4KFormat::Format4K>("Q4KFormat::Format4K");
    qRegisterMetaType<QList<CheckListModelItem*>>("QList<CheckListModelItem*>");
    qRegisterMetaType<QList<CheckMessage*>>("QList<CheckMessage*>");
    qRegisterMetaType<CheckMessage*>("CheckMessage*");
    qRegisterMetaType<MessagesListModel*>("MessagesListModel*");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    qRegisterMetaType<QList<QDateTime>>("QList<QDateTime>");
    qRegisterMetaType<QAbstractItemModel*>("QAbstractItemModel*");
    qRegisterMetaType<QCheckResult::CheckResult>("QCheckResult::CheckResult");
}

void registerVdnQmlTypes() {
    qmlRegisterType<VeridaneValidator>(kModule, 1, 0, "VeridaneValidator");
    qmlRegisterType<MXFFileLoader>(kModule, 1, 0, "MXFFileLoader");
    qmlRegisterType<ReportGenerator>(kModule, 1, 0, "ReportGenerator");
    qmlRegisterType<CheckListModel>(kModule, 1, 0, "CheckListModel");
    qmlRegisterType<CheckListModelItem>(kModule, 1, 0, "CheckListModelItem");
    qmlRegisterType<CheckMessage>(kModule, 1, 0, "CheckMessage");
    // QML can read the enum values of these two types but cannot create them; the last argument is
    // the error text for an attempt.
    qmlRegisterUncreatableType<QCheckResult>(kModule, 1, 0, "QCheckResult", QStringLiteral("Enum"));
    qmlRegisterUncreatableType<Q4KFormat>(kModule, 1, 0, "Q4KFormat", QStringLiteral("Enum"));
    // SortFilterCheckListModel and VDNDatabase live in component libraries: program_types.h.
}

void setVdnContextProperties(QQmlContext* context, QObject* application) {
    context->setContextProperty(QStringLiteral("applicationDirPath"),
                                QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
    // The context does not take ownership, so the application object must outlive the QML that
    // uses it.
    context->setContextProperty(QStringLiteral("application"), application);
    context->setContextProperty(QStringLiteral("VDN_VERSION"), QStringLiteral(VDN_VERSION_TEXT));
    context->setContextProperty(QStringLiteral("VDN_COPYRIGHT"), QStringLiteral(VDN_COPYRIGHT_TEXT));
    context->setContextProperty(QStringLiteral("showDetailsPanel"), qgetenv("VDN_SHOW_DETAILS") == "1");
}
