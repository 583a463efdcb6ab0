/*
 * Builds the application object and passes files to the window without losing those that come too
 * early. The constructor shows the splash, installs the translations, writes the version onto the
 * picture, takes the command line and starts a timer that fires once the event loop runs.
 * Arguments and file-open events meet in deliver(), which stores URLs until onStartedUp() emits
 * them and emits at once from then on; missing paths wait in the same way. readCommandLine() and
 * the two text functions are static, so they need no application object.
 */
#include "app/vdn_application.h"

#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QQuickWindow>

#include "app/i18n/translations.h"
#include "vdn_version.h"

// The order counts: translators are installed before paintSplash(), whose version line goes
// through tr(), and the arguments are stored before the timer can fire. installTranslator() does
// not take ownership, so the translators are kept as members.
VDNApplication::VDNApplication(int& argc, char** argv) : QApplication(argc, argv) {
    connect(&m_splash, &SplashScreen::visibleChanged, this, &VDNApplication::splashVisibleChanged);
    QPixmap picture(QStringLiteral(":/icon/splash.png"));
    if (picture.isNull()) {
        // Without the resource a plain picture gives paintSplash() a surface to paint on.
        picture = QPixmap(480, 260);
        picture.fill(QColor(40, 44, 52));
    }
    m_splash.setPixmap(picture);
    m_splash.show();
    // Lets the splash appear now, as the event loop does not run yet.
    processEvents();

    loadProgramTranslation(m_translator, QLocale::system());
    installTranslator(&m_translator);
    m_qtTranslators = loadQtTranslations(QLocale::system());
    for (const auto& translator : m_qtTranslators)
        installTranslator(translator.get());

    paintSplash();
    processEvents();

    handleArguments(QDir::currentPath(), QCoreApplication::arguments());

    // Single shot, because onStartedUp() emits the pending lists without emptying them: a second
    // run would open the files again.
    m_startUpTimer.setSingleShot(true);
    m_startUpTimer.setInterval(1);
    connect(&m_startUpTimer, &QTimer::timeout, this, &VDNApplication::onStartedUp);
    m_startUpTimer.start();
}

namespace {

// Qt's own options, which the application object takes off the command line, and whether each
// takes a value.
struct QtOption {
    const char* name;
    bool value;
};
const QtOption kQtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true}, {"qwindowtitle", true}, {"title", true},
    {"qwindowicon", true}, {"icon", true}, {"display", true}, {"name", true}, {"session", true},
    {"style", true}, {"stylesheet", true}, {"reverse", false}, {"widgetcount", false},
    {"nograb", false}, {"dograb", false}, {"testability", false}, {"visual", true}, {"ncols", true},
    {"cmap", false},
};

// Asks the given translator directly, as tr() would search only installed ones. A text without a
// translation comes back as its English source.
QString translated(const QTranslator& translator, const char* source) {
    const QString text = translator.translate("VDNApplication", source);
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}

}  // namespace

VDNApplication::CommandLine VDNApplication::readCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            // Scanning goes on after a help option, so usage and unknownOption can both be set.
            line.usage = true;
            continue;
        }
        // A lone "-" is too short for an option and passes as a file name.
        if (argument.size() < 2 || argument.at(0) != '-')
            continue;
        // Qt takes its options with one dash or two, and the debugger's with its value after "=".
        QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
        if (name.startsWith("qmljsdebugger="))
            continue;
        // Qt also takes its style and style sheet as "-style=NAME" and "-stylesheet=FILE".
        if (name.startsWith("style=") || name.startsWith("stylesheet="))
            continue;
        const QtOption* known = nullptr;
        for (const QtOption& option : kQtOptions)
            if (name == option.name)
                known = &option;
        if (known) {
            // Steps over the option's value: in "-title -x" the "-x" would otherwise be reported
            // as unknown.
            i += known->value ? 1 : 0;
            continue;
        }
        if (line.unknownOption.isEmpty())
            line.unknownOption = QString::fromLocal8Bit(argument);
    }
    return line;
}

QString VDNApplication::usageText(const QTranslator& translator) {
    return translated(translator,
                      "Usage: VeridaneGUI [FILE|FOLDER ...]\n"
                      "Checks MXF files against the QORVA and TESK recording formats in a desktop window.\n"
                      "Each FILE is added to the File Check list; each FOLDER is searched for MXF files.\n"
                      "A second start hands its files and folders to the window already open.\n"
                      "A FILE whose name begins with \"-\" follows \"--\".\n"
                      "\n"
                      "  -h, --help   print this text and exit\n");
}

QString VDNApplication::unknownOptionText(const QTranslator& translator, const QString& option) {
    return translated(translator, "VeridaneGUI: unknown option: %1\n").arg(option);
}

void VDNApplication::paintSplash() {
    QPixmap picture = m_splash.pixmap();
    QPainter painter(&picture);
    // Turns a size in pixels into points: at 96 dpi, 14 * 72 / 96 gives 10.5 points, which is 14
    // pixels high.
    const qreal scale = 72.0 / picture.physicalDpiY();
    painter.setPen(QColor(220, 220, 220, 255));
    QFont versionFont(QStringLiteral("Arial"));
    versionFont.setPointSizeF(14 * scale);
    painter.setFont(versionFont);
    const QFontMetrics versionMetrics(versionFont);
    // The y value is the baseline: with an ascent of 13 and a descent of 3 it is 147.
    painter.drawText(QPointF(20.0, versionMetrics.ascent() - versionMetrics.descent() + 137),
                     tr("Version %1").arg(QStringLiteral(VDN_VERSION_TEXT)));
    QFont noticeFont(QStringLiteral("Arial"));
    noticeFont.setPointSizeF(11 * scale);
    painter.setFont(noticeFont);
    const QFontMetrics noticeMetrics(noticeFont);
    painter.drawText(QPointF(20.0, noticeMetrics.ascent() - noticeMetrics.descent() + 202),
                     QStringLiteral(VDN_COPYRIGHT_TEXT));
    // Ended before the picture is handed over, so that no painter is still open on it.
    painter.end();
    m_splash.setPixmap(picture);
}

bool VDNApplication::splashVisible() const {
    return m_splash.isVisible();
}

void VDNApplication::setSplashVisible(bool visible) {
    if (!visible) {
        m_splash.finish(nullptr);
        return;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(m_applicationWindow)) {
        // Centres the splash on the window: x 100, width 800 and a splash 480 wide give 260.
        // Without a QQuickWindow it stays where it is.
        m_splash.move(window->x() + window->width() / 2 - m_splash.width() / 2,
                      window->y() + window->height() / 2 - m_splash.height() / 2);
    }
    m_splash.show();
}

void VDNApplication::onStartedUp() {
    // Set before the URLs go out, so that one delivered by a receiver meanwhile is emitted and not
    // appended to the list being walked.
    m_startedUp = true;
    for (const QUrl& url : qAsConst(m_pendingUrls))
        emit openFile(url);
    if (!m_pendingMissing.isEmpty())
        emit filesNotFound(m_pendingMissing);
}

void VDNApplication::deliver(const QUrl& url) {
    if (m_startedUp)
        emit openFile(url);
    else
        m_pendingUrls.append(url);
}

// Relative names are resolved against the caller's directory, which need not be this process's:
// "x.mxf" from "/there" becomes "/there/x.mxf". Entry 0 is the program name, and an empty list
// does nothing.
void VDNApplication::handleArguments(QString currentDirectory, QStringList args) {
    const QDir base(currentDirectory);
    QStringList missing;
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        if (!optionsEnded && args.at(i) == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const QString path = base.absoluteFilePath(args.at(i));
        // Still handed on: the folder scan drops what it cannot find, the user hears of it here.
        deliver(QUrl::fromLocalFile(path));
        if (!QFileInfo::exists(path))
            missing << QDir::toNativeSeparators(path);
    }
    if (missing.isEmpty())
        return;
    if (m_startedUp)
        emit filesNotFound(missing);
    else
        m_pendingMissing << missing;
}

bool VDNApplication::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        deliver(static_cast<QFileOpenEvent*>(event)->url());
        return true;
    }
    return QApplication::event(event);
}
