#pragma once
// The text layer of the PDFs the program writes: what a viewer finds, copies and reads aloud.

#include <QByteArray>
#include <QFont>
#include <QString>

// A font whose every glyph the PDF's text layer can name. Shaping may draw a character with a glyph
// that the font's character map does not list (the Japanese fonts do so for the digits of Latin
// text), and the PDF writer names glyphs through that map alone, so such characters would copy out
// as nothing. Scripts that cannot do without shaping are still shaped.
QFont pdfTextFont(const QString& family, qreal pointSize);

// Qt names each embedded glyph by the lowest code point that the font maps to it. CJK fonts draw
// common ideographs with the same glyph as their radical forms (U+2E80..U+2FDF), so the text of
// 音 would read as U+2FB3. Turns those entries of the glyph-to-text maps back into the ideographs,
// in place and at the same length, so nothing else in the file moves. Returns how many changed.
// Needs a QGuiApplication: forms without a compatibility mapping are looked up in the CJK fonts.
int mapRadicalsToIdeographs(QByteArray& pdf);

// The same on a file; false when it cannot be read or written back.
bool mapRadicalsToIdeographs(const QString& pdfPath);
