// VeridaneGUI: the desktop program.

#include <QDebug>
#include <QFont>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <memory>

#include "app/core_library.h"
#include "app/i18n/translations.h"

#include "app/platform_com.h"
#include "app/program_types.h"
#include "app/qml_registration.h"
#include "app/single_app_instance.h"
#include "app/style/VexUIStyle.h"
#include "app/vdn_application.h"

// Command-line answers come first and need neither COM nor a window. After that COM, the core
// library, the application, the instance guard and the QML engine come up in this order, because
// each later step uses what stands before it. Exit codes: 0 for the usage text, 2 for a refused
// option, -1 for a failed start, otherwise what the event loop returns.
int main(int argc, char* argv[]) {
    // Before any window, display or instance guard: the usage, or an option refused with it.
    const VDNApplication::CommandLine commandLine = VDNApplication::readCommandLine(argc, argv);
    if (commandLine.usage || !commandLine.unknownOption.isEmpty()) {
        registerTranslations();
        QTranslator translator;
        loadProgramTranslation(translator, QLocale::system());
        // A refused option wins over a request for the usage: with both set, the text goes to
        // stderr and the result is 2.
        if (!commandLine.unknownOption.isEmpty()) {
            const QString text = VDNApplication::unknownOptionText(translator, commandLine.unknownOption) +
                                 VDNApplication::usageText(translator);
            std::fputs(text.toLocal8Bit().constData(), stderr);
            return 2;
        }
        std::fputs(VDNApplication::usageText(translator).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!comInitialise())
        return -1;
    if (!comInitialiseSecurity()) {
        comUninitialise();
        return -1;
    }
    try {
        setCoreLibrary({&createVelkVeridane, &destroyVelkVeridane});
        // Qt reads this attribute while the application object is being constructed, so it has to
        // be set before that.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        registerTranslations();
        VDNApplication application(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("velk.example"));
        QCoreApplication::setApplicationName(QStringLiteral("QORVA/TESK Veridane"));

        SingleAppInstance instance;
        // Slots of one signal run in the order they were connected, so the window is raised before
        // the new arguments are handled.
        QObject::connect(&instance, &SingleAppInstance::additionalInstanceStarted, &instance,
                         &SingleAppInstance::raiseLastFocusWindow);
        QObject::connect(&instance, &SingleAppInstance::additionalInstanceStarted, &application,
                         &VDNApplication::handleArguments);
        QObject::connect(&application, &QGuiApplication::focusWindowChanged, &instance,
                         &SingleAppInstance::trackFocusWindow);

        initVexUIStyleResources();
        auto engine = std::make_unique<QQmlApplicationEngine>();
        registerVdnMetaTypes();
        registerVdnQmlTypes();
        registerProgramQmlTypes();
        setVdnContextProperties(engine->rootContext(), &application);
        // The path comes from the engine, so this can't move above its creation, and it must
        // precede load(), which runs the QML.
        VDNDatabase::setStoragePath(engine->offlineStoragePath());

        QFont font = QGuiApplication::font();
        font.setPointSize(9);
        QGuiApplication::setFont(font);
        engine->load(QUrl(QStringLiteral("qrc:/VDNCheckTool.qml")));
        // load() returns nothing; an empty list of root objects is how a QML error shows here.
        if (engine->rootObjects().isEmpty()) {
            qDebug() << "The main window could not be loaded.";
            return -1;
        }

        const int code = application.exec();
        comUninitialise();
        engine.reset();
        return code;
    } catch (const std::exception& e) {
        qDebug() << e.what();
        return -1;
    }
}
