#pragma once
// Keeps one instance running: a later start leaves its folder and arguments in a shared block and
// ends; the first instance reads the block once a second.

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QWindow>

namespace instanceblock {

constexpr int kBlockSize = 16385;
extern const char* const kKey;

// Writes the message flag and the NUL-terminated strings; strings that do not fit are left out.
void write(char* block, int size, const QString& directory, const QStringList& arguments);
// Reads a message left by write; false when the flag is clear.
bool read(const char* block, int size, QString* directory, QStringList* arguments);

}  // namespace instanceblock

class SingleAppInstance : public QObject {
    Q_OBJECT
public:
    // A later instance hands over and ends the process with exit code 0 here.
    explicit SingleAppInstance(QObject* parent = nullptr);
    ~SingleAppInstance() override;

signals:
    void additionalInstanceStarted(QString currentDirectory, QStringList arguments);

public slots:
    void raiseLastFocusWindow();
    void trackFocusWindow(QWindow* window);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void becomeFirstInstance();
    // True when a running first instance took the message.
    bool handOver();
    // The block exists but no instance owns it any more: it becomes this one's.
    bool takeOverLeftBlock();

    QWindow* m_lastFocusWindow = nullptr;
    QMetaObject::Connection m_focusDestroyed;
};
