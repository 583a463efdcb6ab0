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
    return translator.load(QStringLiteral("vdn_") + locale.name(), QStringLiteral(":/"));
}
