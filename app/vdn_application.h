#pragma once
// The application object: splash, translation, and the files named on the command line, in
// file-open events or by later instances, held back until the main window is up.

#include <QApplication>
#include <QList>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include "splash_screen.h"

class VDNApplication : public QApplication {
    Q_OBJECT
    Q_PROPERTY(bool splashVisible READ splashVisible WRITE setSplashVisible NOTIFY splashVisibleChanged)
    Q_PROPERTY(QObject* applicationWindow READ applicationWindow WRITE setApplicationWindow)
public:
    VDNApplication(int& argc, char** argv);

    bool splashVisible() const;
    void setSplashVisible(bool visible);
    QObject* applicationWindow() const { return m_applicationWindow; }
    void setApplicationWindow(QObject* window) { m_applicationWindow = window; }
    bool startedUp() const { return m_startedUp; }

signals:
    void openFile(QUrl url);
    void splashVisibleChanged();

public slots:
    void onStartedUp();
    void handleArguments(QString currentDirectory, QStringList args);

protected:
    bool event(QEvent* event) override;

private:
    void paintSplash();
    void deliver(const QUrl& url);

    QTimer m_startUpTimer;
    QList<QUrl> m_pendingUrls;
    SplashScreen m_splash;
    QTranslator m_translator;
    bool m_startedUp = false;
    QObject* m_applicationWindow = nullptr;
};
