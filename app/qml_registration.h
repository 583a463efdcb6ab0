#pragma once
// What the QML of the program can name: the module's types, the meta types its signals carry and
// the root context's properties.

class QQmlContext;
class QObject;

void registerVdnMetaTypes();
void registerVdnQmlTypes();
void setVdnContextProperties(QQmlContext* context, QObject* application);
