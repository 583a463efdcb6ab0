#include "translations.h"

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
