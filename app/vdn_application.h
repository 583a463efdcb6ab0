#pragma once
// The application object: splash, translation, and the files named on the command line, in
// file-open events or by later instances, held back until the main window is up.

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <memory>
#include <vector>

#include "app/splash_screen.h"

class VDNApplication : public QApplication {
    Q_OBJECT
    Q_PROPERTY(bool splashVisible READ splashVisible WRITE setSplashVisible NOTIFY splashVisibleChanged)
    Q_PROPERTY(QObject* applicationWindow READ applicationWindow WRITE setApplicationWindow)
public:
    VDNApplication(int& argc, char** argv);

    // What the command line asks for before any window: the usage text (-h, --help), or a
    // refusal of an option the program does not know. Qt's own options pass; "--" ends the
    // options, so that a file whose name begins with "-" can be named after it.
    struct CommandLine {
        bool usage = false;
        QString unknownOption;  // the first one, empty when there is none
    };
    static CommandLine readCommandLine(int argc, char** argv);
    // Translated by the translator given (the program's, loaded for the interface language).
    static QString usageText(const QTranslator& translator);
    static QString unknownOptionText(const QTranslator& translator, const QString& option);

    bool splashVisible() const;
    void setSplashVisible(bool visible);
    QObject* applicationWindow() const { return m_applicationWindow; }
    void setApplicationWindow(QObject* window) { m_applicationWindow = window; }
    bool startedUp() const { return m_startedUp; }

signals:
    void openFile(QUrl url);
    // The named files and folders of one call that do not exist, for one message; after start-up.
    void filesNotFound(QStringList paths);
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
    QStringList m_pendingMissing;
    SplashScreen m_splash;
    QTranslator m_translator;
    std::vector<std::unique_ptr<QTranslator>> m_qtTranslators;
    bool m_startedUp = false;
    QObject* m_applicationWindow = nullptr;
};
