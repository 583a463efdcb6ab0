#pragma once
// The compiled translations of the desktop program ("vdn_en", "vdn_ja") in the resource root.

class QLocale;
class QTranslator;

// Makes ":/vdn_en.qm" and ":/vdn_ja.qm" reachable; call before the application loads its translator.
void registerTranslations();

// Loads "vdn_" + the locale's name from ":/", falling back to shorter names (ja_JP, then ja) and,
// when none exists, to "vdn_en".
bool loadProgramTranslation(QTranslator& translator, const QLocale& locale);
