#pragma once
// The text layer of the PDFs the program writes: what a viewer finds, copies and reads aloud.

#include <QByteArray>
#include <QString>

// Qt names each embedded glyph by the lowest code point that the font maps to it. CJK fonts draw
// common ideographs with the same glyph as their radical forms (U+2E80..U+2FDF), so the text of
// 音 would read as U+2FB3. Turns those entries of the glyph-to-text maps back into the ideographs,
// in place and at the same length, so nothing else in the file moves. Returns how many changed.
// Needs a QGuiApplication: forms without a compatibility mapping are looked up in the CJK fonts.
int mapRadicalsToIdeographs(QByteArray& pdf);

// The same on a file; false when it cannot be read or written back.
bool mapRadicalsToIdeographs(const QString& pdfPath);
