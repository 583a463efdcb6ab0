/*
 * Checks the pass that rewrites radical code points in a PDF's glyph-to-text maps as the matching
 * ideographs. The tests work on byte arrays in memory: a helper wraps the bfrange and bfchar lines
 * in a small map, the pass edits it in place, and the returned count and the whole array are
 * compared.
 */
#include "app/report/PdfTextLayer.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "app/report/report_test_support.h"

namespace {

// A glyph-to-text map as the PDF writer lays it out, around the lines under test.
QByteArray cmap(const QByteArray& ranges, const QByteArray& chars = QByteArray()) {
    QByteArray out = "/CIDInit /ProcSet findresource begin\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Both arguments must end in a line break, because the closing keyword is appended straight
    // after them.
    out += "1 beginbfrange\n" + ranges + "endbfrange\n";
    if (!chars.isEmpty())
        out += "1 beginbfchar\n" + chars + "endbfchar\n";
    return out + "endcmap\n";
}

// In a bfrange over several glyphs, a single target is the start of a run that counts upwards, so
// changing it would change every later glyph's text too. That is why <0010> <0019> <2F00> stays,
// while <0007> <0007> <2F00> changes.
TEST(PdfTextLayer, RadicalFormsBecomeTheIdeographsWrittenAndNothingElseMoves) {
    reporttest::application();
    const struct {
        const char* name;
        QByteArray in, out;
        // Counts replaced code points, not lines: the array case gives 3 because <58F0> is already
        // an ideograph.
        int changed;
    } cases[] = {
        {"array entries", cmap("<0001> <0004> [<2FB3> <58F0> <2F8F> <2f45> ]\n"),
         cmap("<0001> <0004> [<97F3> <58F0> <884C> <65B9> ]\n"), 3},
        {"one glyph", cmap("<0007> <0007> <2F00>\n"), cmap("<0007> <0007> <4E00>\n"), 1},
        {"glyph numbers are not text", cmap("<2F00> <2F00> <0041>\n"), cmap("<2F00> <2F00> <0041>\n"), 0},
        {"a run of code points stays", cmap("<0010> <0019> <2F00>\n"), cmap("<0010> <0019> <2F00>\n"), 0},
        {"supplement form with an ideograph", cmap("<0002> <0002> <2E9F>\n"), cmap("<0002> <0002> <6BCD>\n"), 1},
        {"unassigned code point", cmap("<0002> <0002> <2E9A>\n"), cmap("<0002> <0002> <2E9A>\n"), 0},
        {"pairs outside the BMP stay", cmap("<0003> <0003> <D840DC0B>\n"), cmap("<0003> <0003> <D840DC0B>\n"), 0},
        {"single-glyph map", cmap("<0000> <0000> <0000>\n", "<0005> <2F94>\n"),
         cmap("<0000> <0000> <0000>\n", "<0005> <8A00>\n"), 1},
        {"broken line is left alone", cmap("<0001> <0002> [<2FB3> <2F8\n"), cmap("<0001> <0002> [<2FB3> <2F8\n"), 0},
        {"unterminated section", "1 beginbfrange\n<0001> <0001> <2FB3>\n", "1 beginbfrange\n<0001> <0001> <2FB3>\n", 0},
    };
    for (const auto& c : cases) {
        QByteArray pdf = c.in;
        EXPECT_EQ(mapRadicalsToIdeographs(pdf), c.changed) << c.name;
        EXPECT_EQ(pdf, c.out) << c.name;
        // A PDF finds its objects by byte offset, so four hex digits may only be replaced by four
        // others.
        EXPECT_EQ(pdf.size(), c.in.size()) << c.name;
    }
}

// Without a compatibility mapping, the CJK fonts tell: the Japanese fonts draw the radical form
// of "long" with the glyph of 長.
TEST(PdfTextLayer, SupplementFormsFollowTheGlyphTheirFontShares) {
    reporttest::application();
    ASSERT_FALSE(QFontDatabase().families(QFontDatabase::Japanese).isEmpty());
    QByteArray pdf = cmap("<0001> <0001> <2ED1>\n");
    EXPECT_EQ(mapRadicalsToIdeographs(pdf), 1);
    EXPECT_EQ(pdf, cmap("<0001> <0001> <9577>\n"));
}

}  // namespace
