/*
 * Edits the glyph-to-text maps of a finished PDF as plain bytes. rewriteSection() walks each map
 * section line by line, readLine() finds the hex entries by offset, and rewrite() overwrites those
 * that ideographOf() can translate. Each replacement is as long as what it replaces, so offsets
 * already found stay valid. The section markers are searched for in the raw bytes, so a map inside
 * a compressed stream is left as it is.
 */
#include "app/report/PdfTextLayer.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

#include <vector>

namespace {

const uint kFirstRadical = 0x2E80, kLastRadical = 0x2FDF;
const uint kFirstIdeograph = 0x4E00, kLastIdeograph = 0x9FFF;

// Element i belongs to code point first + i. Both ranges lie below U+10000, so one QChar holds
// each code point. Glyph 0 means that the font lacks the character, and a failed lookup is treated
// as if all were missing.
std::vector<quint32> glyphsOf(const QRawFont& font, uint first, uint last) {
    std::vector<QChar> chars;
    for (uint c = first; c <= last; ++c)
        chars.push_back(QChar(c));
    std::vector<quint32> glyphs(chars.size());
    int count = static_cast<int>(glyphs.size());
    if (!font.glyphIndexesForChars(chars.data(), count, glyphs.data(), &count))
        glyphs.assign(chars.size(), 0);
    return glyphs;
}

// Most forms of the radicals supplement have no compatibility mapping; the CJK fonts installed
// show which ideograph each one shares its glyph with.
const QHash<uint, uint>& sharedGlyphIdeographs() {
    // Built on the first lookup that needs it and then kept, because it queries every CJK family
    // for thousands of glyphs.
    static const QHash<uint, uint> table = [] {
        QHash<uint, uint> found;
        QFontDatabase fonts;
        QStringList families;
        for (QFontDatabase::WritingSystem system : {QFontDatabase::Japanese, QFontDatabase::SimplifiedChinese,
                                                    QFontDatabase::TraditionalChinese, QFontDatabase::Korean})
            families += fonts.families(system);
        families.removeDuplicates();
        for (const QString& family : qAsConst(families)) {
            const QRawFont font = QRawFont::fromFont(QFont(family));
            if (!font.isValid())
                continue;
            const std::vector<quint32> ideographs = glyphsOf(font, kFirstIdeograph, kLastIdeograph);
            QHash<quint32, uint> byGlyph;
            // Going upwards and keeping the first entry gives the lowest ideograph when several
            // share a glyph.
            for (size_t i = 0; i < ideographs.size(); ++i)
                if (ideographs[i] != 0 && !byGlyph.contains(ideographs[i]))
                    byGlyph.insert(ideographs[i], kFirstIdeograph + static_cast<uint>(i));
            const std::vector<quint32> radicals = glyphsOf(font, kFirstRadical, kLastRadical);
            for (size_t i = 0; i < radicals.size(); ++i) {
                const uint radical = kFirstRadical + static_cast<uint>(i);
                // The first family that shows a match decides; later families only fill gaps.
                if (radicals[i] != 0 && byGlyph.contains(radicals[i]) && !found.contains(radical))
                    found.insert(radical, byGlyph.value(radicals[i]));
            }
        }
        return found;
    }();
    return table;
}

// The ideograph a radical form stands for, or 0 when the code point is none or has no single one.
uint ideographOf(uint codePoint) {
    if (codePoint < kFirstRadical || codePoint > kLastRadical)
        return 0;
    // Compatibility normalisation settles most forms without looking at fonts: U+2FB3 folds to
    // U+97F3. A result that is unchanged or not a single QChar falls through to the font table.
    const QString folded = QString(QChar(codePoint)).normalized(QString::NormalizationForm_KC);
    if (folded.size() == 1 && folded.at(0).unicode() != codePoint)
        return folded.at(0).unicode();
    return sharedGlyphIdeographs().value(codePoint, 0);
}

// Holds a position rather than a copy of the text, so that rewrite() can change the bytes in
// place.
struct Token {
    int start = 0;  // first hex digit
    int length = 0;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A four-digit entry naming a radical is rewritten to its ideograph.
bool rewrite(QByteArray& pdf, const Token& t) {
    // Four digits are a single UTF-16 unit. Longer entries, such as ligatures or surrogate pairs,
    // are left alone.
    if (t.length != 4)
        return false;
    uint value = 0;
    // For 2FB3 the value goes 2, 47, 763, 12211. readLine() has already checked that each
    // character is a hex digit.
    for (int i = 0; i < 4; ++i)
        value = value * 16 + static_cast<uint>(hexValue(pdf.at(t.start + i)));
    const uint ideograph = ideographOf(value);
    if (!ideograph)
        return false;
    // Padding to four digits keeps the file's length, and with it the byte offsets in the PDF's
    // cross-reference table.
    const QByteArray digits = QByteArray::number(ideograph, 16).toUpper().rightJustified(4, '0');
    pdf.replace(t.start, 4, digits);
    return true;
}

// One line of a map section: its hex tokens and whether they sit in an array.
struct Line {
    std::vector<Token> tokens;
    bool array = false;
};

// Reads the bytes from from up to, but not including, to. For <0001> <0002> [<2FB3> <0041>] it
// returns four tokens with array set; a malformed entry yields no tokens, so the caller skips the
// line.
Line readLine(const QByteArray& pdf, int from, int to) {
    Line line;
    for (int i = from; i < to; ++i) {
        const char c = pdf.at(i);
        if (c == '[') {
            line.array = true;
        } else if (c == '<') {
            Token t;
            t.start = i + 1;
            int j = t.start;
            while (j < to && hexValue(pdf.at(j)) >= 0)
                ++j;
            if (j >= to || pdf.at(j) != '>')
                return Line();  // not a map line we know; leave it
            t.length = j - t.start;
            line.tokens.push_back(t);
            i = j;
        }
    }
    return line;
}

int rewriteSection(QByteArray& pdf, const QByteArray& begin, const QByteArray& end, bool ranges) {
    int changed = 0;
    for (int at = pdf.indexOf(begin); at >= 0; at = pdf.indexOf(begin, at)) {
        const int stop = pdf.indexOf(end, at);
        if (stop < 0)
            break;
        int lineStart = pdf.indexOf('\n', at);
        while (lineStart >= 0 && lineStart < stop) {
            int lineEnd = pdf.indexOf('\n', lineStart + 1);
            if (lineEnd < 0 || lineEnd > stop)
                lineEnd = stop;
            const Line line = readLine(pdf, lineStart + 1, lineEnd);
            // The leading tokens are glyph codes, not text: first and last in a range line, just
            // one in a character line. Only what follows them may be rewritten.
            const size_t sources = ranges ? 2 : 1;
            if (line.tokens.size() > sources) {
                // With equal ends, as in <0005> <0005> <2FB3>, the range covers one glyph and its
                // text can be replaced. In <0005> <0008> <2FB3> the text is a starting point for
                // four glyphs, so a change would shift them all.
                const bool single = !ranges || line.array ||
                                    (line.tokens[0].length == line.tokens[1].length &&
                                     pdf.mid(line.tokens[0].start, line.tokens[0].length) ==
                                         pdf.mid(line.tokens[1].start, line.tokens[1].length));
                // A run of consecutive code points cannot be rewritten entry by entry; Qt writes
                // those only for ten or more glyphs in a row, which radicals never form.
                if (single)
                    for (size_t i = sources; i < line.tokens.size(); ++i)
                        changed += rewrite(pdf, line.tokens[i]) ? 1 : 0;
            }
            lineStart = lineEnd;
        }
        at = stop;
    }
    return changed;
}

}  // namespace

QFont pdfTextFont(const QString& family, qreal pointSize) {
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

int mapRadicalsToIdeographs(QByteArray& pdf) {
    return rewriteSection(pdf, "beginbfrange", "endbfrange", true) +
           rewriteSection(pdf, "beginbfchar", "endbfchar", false);
}

bool mapRadicalsToIdeographs(const QString& pdfPath) {
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray pdf = file.readAll();
    // With nothing to change, the file is not written at all.
    if (mapRadicalsToIdeographs(pdf) == 0)
        return true;
    // The length is unchanged, so writing from the start covers the old content exactly and no
    // truncation is needed.
    return file.seek(0) && file.write(pdf) == pdf.size();
}
