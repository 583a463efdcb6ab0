#pragma once
// The compiled translations of the desktop program ("vdn_en", "vdn_ja") in the resource root.

#include <memory>
#include <vector>

class QLocale;
class QTranslator;

// Makes ":/vdn_en.qm" and ":/vdn_ja.qm" reachable; call before the application loads its translator.
void registerTranslations();

// Loads "vdn_" + the locale's name from ":/", falling back to shorter names (ja_JP, then ja) and,
// when none exists, to "vdn_en".
bool loadProgramTranslation(QTranslator& translator, const QLocale& locale);

// Qt's own texts in the locale's language (standard file dialogs, their buttons, the Quick
// dialogs), from the catalogues of Qt's translation folder; none for a language Qt lacks.
std::vector<std::unique_ptr<QTranslator>> loadQtTranslations(const QLocale& locale);
