#include "app/i18n/translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

// Resource initialisers must be called from the global namespace.
static void initTranslationResources() {
    Q_INIT_RESOURCE(vdntranslations);
}

void registerTranslations() {
    initTranslationResources();
}

bool loadProgramTranslation(QTranslator& translator, const QLocale& locale) {
    if (translator.load(QStringLiteral("vdn_") + locale.name(), QStringLiteral(":/")))
        return true;
    // Without a file of their own the texts stay English, and so do their plural forms.
    return translator.load(QStringLiteral("vdn_en"), QStringLiteral(":/"));
}

std::vector<std::unique_ptr<QTranslator>> loadQtTranslations(const QLocale& locale) {
    std::vector<std::unique_ptr<QTranslator>> translators;
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // "qt" brings qtbase along: the widget file dialog and the standard buttons.
    for (const char* catalogue : {"qt", "qtdeclarative", "qtquickcontrols"}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, QLatin1String(catalogue), QStringLiteral("_"), folder))
            translators.push_back(std::move(translator));
    }
    return translators;
}
