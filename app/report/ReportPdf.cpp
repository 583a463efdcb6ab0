#include "app/report/ReportPdf.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "app/report/PdfTextLayer.h"

namespace {

const int kStatusOK = velk::veridane::CheckResult::OK;
// Boxes whose text runs downwards are given this much room; only the text's own height counts.
const qreal kOpenHeight = 1.0e6;

QTextOption option(Qt::Alignment alignment, QTextOption::WrapMode wrap) {
    QTextOption o(alignment);
    o.setWrapMode(wrap);
    return o;
}

const QTextOption kRightBottom = option(Qt::AlignRight | Qt::AlignBottom, QTextOption::WordWrap);
const QTextOption kRight = option(Qt::AlignRight, QTextOption::WordWrap);
const QTextOption kCentred = option(Qt::AlignHCenter, QTextOption::WordWrap);
const QTextOption kLeftNoWrap = option(Qt::AlignLeft, QTextOption::NoWrap);
const QTextOption kRightNoWrap = option(Qt::AlignRight, QTextOption::NoWrap);
const QTextOption kCentredNoWrap = option(Qt::AlignHCenter, QTextOption::NoWrap);
// Gap, in mm, that a widened one-word cell keeps from its column lines.
const qreal kHairline = 0.25;
// Smallest size a one-word cell shrinks to before it is elided.
const qreal kSmallestPointSize = 3.0;
// Lines are laid out a little narrower than their box, so that drawing never overflows it.
const qreal kWidthSlack = 0.97;

// Smallest size a file name shrinks to so that it stays on one line, found whole by a search.
const qreal kSmallestNamePointSize = 4.5;

// Path separators and the underscores of file names end a piece that a line may break after; in
// a file name, so do its hyphens and dots.
bool isBreakAfter(QChar c, bool inName) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('_'))
        return true;
    return inName && (c == QLatin1Char('-') || c == QLatin1Char('.'));
}

// A paragraph's leading spaces, kept before each of its lines.
QString leadingSpace(const QString& text) {
    int n = 0;
    while (n < text.size() && text.at(n) == QLatin1Char(' '))
        ++n;
    return text.left(n);
}

QString withoutTrailingSpace(QString text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

struct Layout {
    QFont body;
    QFont title;
    QFont spacer;
    QBrush headerShading{QColor(200, 200, 200)};
    qreal mm = 0;
    qreal inset = 0;
    qreal column1 = 0;
    qreal column2 = 0;
    qreal column3 = 0;
    qreal indent = 0;
    qreal band = 0;
    qreal lineGap = 0;
    qreal width = 0;
    qreal bottom = 0;
};

// One pass: where the pen is, which page, and whether anything is put on paper.
class Pass {
public:
    Pass(QPainter& painter, QPrinter& printer, const Layout& layout, bool draw, int total)
        : m_painter(painter), m_printer(printer), m_l(layout), m_draw(draw), m_total(total) {}

    int page() const { return m_page; }

    qreal leading(const QFont& font) const { return QFontMetricsF(font, &m_printer).leading(); }
    qreal lineSpacing(const QFont& font) const { return QFontMetricsF(font, &m_printer).lineSpacing(); }

    // The text's bounds inside box; an empty text takes no room.
    QRectF measure(const QRectF& box, const QString& text, const QFont& font, const QTextOption& o) {
        if (text.isEmpty())
            return QRectF(box.topLeft(), QSizeF(0, 0));
        m_painter.setFont(font);
        return m_painter.boundingRect(box, text, o);
    }

    // Height of a block measured from top: its bottom plus the font's leading, 0 when empty.
    qreal blockHeight(const QRectF& box, const QString& text, const QFont& font, const QTextOption& o) {
        if (text.isEmpty())
            return 0;
        return measure(box, text, font, o).bottom() + leading(font) - box.top();
    }

    void drawText(const QRectF& box, const QString& text, const QFont& font, const QTextOption& o) {
        if (!m_draw || text.isEmpty())
            return;
        m_painter.setFont(font);
        m_painter.drawText(box, text, o);
    }

    // Draws (final pass) and returns the y below the text.
    qreal place(const QRectF& box, const QString& text, const QFont& font, const QTextOption& o) {
        drawText(box, text, font, o);
        return box.top() + blockHeight(box, text, font, o);
    }

    qreal textWidth(const QString& text, const QFont& font) const {
        return QFontMetricsF(font, &m_printer).horizontalAdvance(text);
    }

    // The body font, smaller where needed, so that a one-line text such as a heading or a status
    // word fits width whole instead of being clipped or broken inside the word.
    QFont fitted(const QFont& font, const QString& text, qreal width) const {
        QFont f = font;
        width *= kWidthSlack;
        if (text.isEmpty() || textWidth(text, f) <= width)
            return f;
        // A narrower face of the family first, so that the word keeps most of its size.
        f.setStretch(QFont::SemiCondensed);
        const qreal natural = textWidth(text, f);
        if (natural <= width)
            return f;
        f.setPointSizeF(std::max(kSmallestPointSize, std::floor(font.pointSizeF() * width / natural * 4) / 4));
        while (f.pointSizeF() > kSmallestPointSize && textWidth(text, f) > width)
            f.setPointSizeF(f.pointSizeF() - 0.25);
        return f;
    }

    // A one-line text at its fitted font; elided in the middle if even the smallest size is too wide.
    QString fittedLine(const QString& text, const QFont& font, qreal width) const {
        return QFontMetricsF(font, &m_printer).elidedText(text, Qt::ElideMiddle, width * kWidthSlack);
    }

    // The text broken into lines that fit width, at line-break opportunities and after path
    // separators. A piece wider than a whole line is elided in its middle, or with keepAll broken
    // between graphemes, so that the user's own texts lose nothing. A paragraph's leading spaces
    // indent each of its lines.
    QString fitLines(const QString& text, const QFont& font, qreal width, bool keepAll = false,
                     bool inName = false) const {
        QStringList lines;
        for (const QString& indented : text.split(QLatin1Char('\n'))) {
            QString indent = leadingSpace(indented);
            if (textWidth(indent, font) > width / 2)
                indent.clear();
            const QString paragraph = indented.mid(indent.size());
            const QString fitted = fitParagraph(paragraph, font, width - textWidth(indent, font), keepAll, inName);
            for (const QString& line : fitted.split(QLatin1Char('\n')))
                lines << indent + line;
        }
        return lines.join(QLatin1Char('\n'));
    }

    QString fitParagraph(const QString& paragraph, const QFont& font, qreal width, bool keepAll, bool inName) const {
        width *= kWidthSlack;
        QStringList lines;
        {
            QStringList pieces;
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph);
            int start = 0;
            for (int i = 1; i <= paragraph.size(); ++i) {
                bool at = i == paragraph.size() || isBreakAfter(paragraph.at(i - 1), inName);
                if (!at) {
                    breaks.setPosition(i);
                    at = breaks.isAtBoundary();
                }
                if (at) {
                    pieces << paragraph.mid(start, i - start);
                    start = i;
                }
            }
            QString line;
            for (const QString& piece : pieces) {
                if (textWidth(withoutTrailingSpace(line + piece), font) <= width) {
                    line += piece;
                    continue;
                }
                if (!line.isEmpty())
                    lines << withoutTrailingSpace(line);
                line = piece;
                if (textWidth(withoutTrailingSpace(line), font) <= width)
                    continue;
                if (!keepAll) {
                    line = QFontMetricsF(font, &m_printer).elidedText(withoutTrailingSpace(line), Qt::ElideMiddle, width);
                    continue;
                }
                // Graphemes, as many as fit, line by line.
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
                QString part;
                int from = 0;
                for (int to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
                    const QString grapheme = line.mid(from, to - from);
                    if (!part.isEmpty() && textWidth(part + grapheme, font) > width) {
                        lines << part;
                        part.clear();
                    }
                    part += grapheme;
                    from = to;
                }
                line = part;
            }
            lines << withoutTrailingSpace(line);
        }
        return lines.join(QLatin1Char('\n'));
    }

    void line(qreal x1, qreal y1, qreal x2, qreal y2, Qt::PenStyle style = Qt::SolidLine) {
        if (!m_draw)
            return;
        m_painter.setPen(QPen(QBrush(Qt::black), 0, style));
        m_painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }

    void fill(const QRectF& rect, const QBrush& brush) {
        if (m_draw)
            m_painter.fillRect(rect, brush);
    }

    qreal pageNumber() {
        const QString text = QString::number(m_page) + QLatin1Char('/') + QString::number(m_total);
        const QRectF band(0, 0, m_l.width, m_l.band);
        drawText(band, text, m_l.body, kRightBottom);
        return measure(band, text, m_l.body, kRightBottom).bottom() + leading(m_l.body);
    }

    bool newPage() {
        ++m_page;
        return m_printer.newPage();
    }

    // Vertical edges of the table and its dotted column lines over one band.
    void cellLines(qreal top, qreal height) {
        line(0, top, 0, top + height);
        line(m_l.width, top, m_l.width, top + height);
        for (qreal x : {m_l.column1, m_l.column2, m_l.column3})
            line(x, top, x, top + height, Qt::DotLine);
    }

private:
    QPainter& m_painter;
    QPrinter& m_printer;
    const Layout& m_l;
    bool m_draw;
    int m_total;
    int m_page = 1;
};

Layout makeLayout(const QString& family, QPrinter& printer) {
    Layout l;
    l.body = pdfTextFont(family, 8);
    l.title = pdfTextFont(family, 14);
    l.title.setUnderline(true);
    l.spacer = pdfTextFont(family, 5);
    const qreal r = printer.resolution();
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    l.mm = r / 25.4;
    l.width = page.width();
    l.bottom = page.height();
    l.inset = 0.8 * l.mm;
    l.column1 = 9 * l.mm;
    l.column2 = l.width / 2 - 10 * l.mm;
    l.column3 = l.width / 2;
    l.indent = 14 * 72 / r;
    l.band = 25 * l.mm;
    l.lineGap = QFontMetricsF(l.body, &printer).lineSpacing();
    return l;
}

// The cells of one row, measured from the row top.
struct Row {
    QString number, file, reel, status, okText, list;
    QFont numberFont, fileFont, statusFont;
    QRectF numberBox, fileBox, reelBox, resultBox, okBox, listBox;
    qreal height = 0;
};

class Report {
public:
    Report(Pass& pass, const Layout& layout, const ReportHeader& header, const ReportTexts& texts)
        : m_pass(pass), m_l(layout), m_header(header), m_texts(texts) {}

    qreal titleBlock(qreal y) {
        const qreal w = m_l.width;
        y = m_pass.place(open(0, y, w), m_pass.fitLines(m_header.number, m_l.body, w, true), m_l.body, kRightNoWrap);
        y = m_pass.place(open(0, y, w), m_texts.title, m_l.title, kCentred);
        y = m_pass.place(open(0, y, w), m_texts.product, m_l.body, kCentred);
        y += m_l.lineGap;
        if (!m_header.to.isEmpty() || !m_header.from.isEmpty()) {
            const qreal split = w / 2 + 28 * m_l.mm;
            qreal end = y;
            if (!m_header.to.isEmpty())
                end = std::max(end, m_pass.place(open(0, y, split), m_pass.fitLines(m_header.to, m_l.body, split, true),
                                                 m_l.body, kLeftNoWrap));
            if (!m_header.from.isEmpty()) {
                const QString from = (m_header.to.isEmpty() ? QString() : QStringLiteral("\n")) + m_header.from;
                end = std::max(end, m_pass.place(open(split, y, w - split), m_pass.fitLines(from, m_l.body, w - split, true),
                                                 m_l.body, kLeftNoWrap));
            }
            y = end;
            y += m_header.notes.isEmpty() ? m_l.lineGap : m_pass.lineSpacing(m_l.spacer);
        }
        if (!m_header.notes.isEmpty())
            y = m_pass.place(open(0, y, w), m_pass.fitLines(m_header.notes, m_l.body, w, true), m_l.body, kLeftNoWrap);
        return y + m_l.lineGap;
    }

    qreal tableHeading(qreal y) {
        const qreal p = m_l.inset;
        const qreal mm = m_l.mm;
        const qreal w = m_l.width;
        struct Cell {
            QRectF box;
            QString text;
            const QTextOption& option;
            QFont font;
        };
        Cell cells[] = {
            {oneWord(p, y, 9 * mm - 2 * p), m_texts.numberHeading, kCentredNoWrap, {}},
            {open(9 * mm + p, y, w / 2 - 19 * mm - 2 * p), m_texts.fileHeading, kLeftNoWrap, {}},
            {oneWord(w / 2 - 10 * mm + p, y, 10 * mm - 2 * p), m_texts.resultHeading, kCentredNoWrap, {}},
            {open(w / 2 + p, y, w / 2 - 2 * p), m_texts.commentsHeading, kLeftNoWrap, {}},
        };
        // Headings keep one line: narrow columns get a smaller size, never a broken word.
        for (Cell& c : cells) {
            c.font = m_pass.fitted(m_l.body, c.text, c.box.width());
            c.text = m_pass.fittedLine(c.text, c.font, c.box.width());
        }
        qreal h = 0;
        for (const Cell& c : cells)
            h = std::max(h, m_pass.blockHeight(c.box, c.text, m_l.body, c.option));
        m_pass.fill(QRectF(0, y, w, h), m_l.headerShading);
        for (const Cell& c : cells)
            m_pass.drawText(c.box, c.text, c.font, c.option);
        m_pass.line(0, y, w, y);
        m_pass.cellLines(y, h);
        return y + h;
    }

    Row measureRow(int number, const ReportEntry& entry) {
        const qreal p = m_l.inset;
        const qreal mm = m_l.mm;
        const qreal w = m_l.width;
        const qreal b = m_l.indent;
        Row row;
        QString okText, list;
        splitComments(entry.messages, okText, list);

        // Texts are broken into lines here, at words and path separators, so that every line fits
        // its cell; one-word cells get a smaller size instead.
        row.numberBox = oneWord(p, 0, 9 * mm - 2 * p);
        row.number = QString::number(number);
        row.numberFont = m_pass.fitted(m_l.body, row.number, row.numberBox.width());
        row.number = m_pass.fittedLine(row.number, row.numberFont, row.numberBox.width());
        row.fileBox = open(9 * mm + p, 0, w / 2 - 19 * mm - 2 * p);
        // A name keeps one line where a smaller size lets it; else it breaks between its parts.
        row.fileFont = m_pass.fitted(m_l.body, entry.fileName, row.fileBox.width());
        if (row.fileFont.pointSizeF() >= kSmallestNamePointSize) {
            row.file = entry.fileName;
        } else {
            row.fileFont = m_l.body;
            row.file = m_pass.fitLines(entry.fileName, m_l.body, row.fileBox.width(), true, true);
        }
        const qreal fileHeight = m_pass.blockHeight(row.fileBox, row.file, row.fileFont, kLeftNoWrap);
        row.reelBox = open(9 * mm + p + b, fileHeight, w / 2 - 19 * mm - 2 * p - b);
        row.reel = m_pass.fitLines(entry.reelName, m_l.body, row.reelBox.width());
        const qreal reelHeight = m_pass.blockHeight(row.reelBox, row.reel, m_l.body, kLeftNoWrap);
        row.resultBox = oneWord(w / 2 - 10 * mm + p, 0, 10 * mm - 2 * p);
        row.status = m_texts.statusWord(entry.status);
        row.statusFont = m_pass.fitted(m_l.body, row.status, row.resultBox.width());
        row.status = m_pass.fittedLine(row.status, row.statusFont, row.resultBox.width());
        const qreal resultHeight = m_pass.blockHeight(row.resultBox, row.status, row.statusFont, kCentredNoWrap);
        row.okBox = open(w / 2 + p, 0, w / 2 - 2 * p);
        row.okText = m_pass.fitLines(okText, m_l.body, row.okBox.width());
        const qreal okHeight = m_pass.blockHeight(row.okBox, row.okText, m_l.body, kLeftNoWrap);
        row.listBox = open(w / 2 + b, okHeight, w / 2 - 2 * p - b);
        row.list = m_pass.fitLines(list, m_l.body, row.listBox.width());
        const qreal listHeight = m_pass.blockHeight(row.listBox, row.list, m_l.body, kLeftNoWrap);
        row.height = std::max({fileHeight + reelHeight, resultHeight, okHeight + listHeight});
        return row;
    }

    void drawRow(const Row& row, qreal y) {
        m_pass.drawText(row.numberBox.translated(0, y), row.number, row.numberFont, kCentredNoWrap);
        m_pass.drawText(row.fileBox.translated(0, y), row.file, row.fileFont, kLeftNoWrap);
        m_pass.drawText(row.reelBox.translated(0, y), row.reel, m_l.body, kLeftNoWrap);
        m_pass.drawText(row.resultBox.translated(0, y), row.status, row.statusFont, kCentredNoWrap);
        m_pass.drawText(row.okBox.translated(0, y), row.okText, m_l.body, kLeftNoWrap);
        m_pass.drawText(row.listBox.translated(0, y), row.list, m_l.body, kLeftNoWrap);
        m_pass.line(0, y, m_l.width, y);
        m_pass.cellLines(y, row.height);
    }

private:
    static QRectF open(qreal x, qreal y, qreal width) { return QRectF(x, y, std::max<qreal>(width, 1), kOpenHeight); }
    // A centred one-word cell may use its inset too, all but a hairline from the column lines:
    // the narrow columns hold whole words that the inset alone would shrink.
    QRectF oneWord(qreal x, qreal y, qreal width) const {
        const qreal room = m_l.inset - kHairline * m_l.mm;
        return open(x - room, y, width + 2 * room);
    }

    // A leading OK message stands alone, without its status word; the rest is one line each, a
    // writer refusal's plain line indented under it.
    void splitComments(const QVariantList& messages, QString& okText, QString& list) const {
        QStringList lines;
        for (int i = 0; i < messages.size(); ++i) {
            const QVariantMap message = messages.at(i).toMap();
            const int status = message.value(QStringLiteral("status")).toInt();
            const QString text = message.value(QStringLiteral("messageText")).toString();
            if (i == 0 && status == kStatusOK)
                okText = text;
            else
                lines << m_texts.statusWord(status) + QStringLiteral(": ") + text;
            const QString reason = message.value(QStringLiteral("reason")).toString();
            if (!reason.isEmpty())
                lines << QStringLiteral("    ") + m_texts.reasonLabel + reason;
        }
        list = lines.join(QLatin1Char('\n'));
    }

    Pass& m_pass;
    const Layout& m_l;
    const ReportHeader& m_header;
    const ReportTexts& m_texts;
};

}  // namespace

int ReportPdfPrinter::print(const QString& pdfPath, bool draw, int pageTotal) const {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setFontEmbeddingEnabled(true);
    printer.setPageMargins(QMarginsF(20, 0, 20, 15), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&printer)) {
        qDebug() << "Unable to start printing (file is not writable?) :" << pdfPath;
        return 0;
    }
    const Layout layout = makeLayout(m_fontFamily, printer);
    Pass pass(painter, printer, layout, draw, pageTotal);
    Report report(pass, layout, m_header, m_texts);

    const QRectF generatorBox(0, 0, layout.width, kOpenHeight);
    const qreal reserve =
        pass.blockHeight(generatorBox, m_texts.generatorLine, layout.body, kRight) + layout.lineGap;

    qreal y = pass.pageNumber();
    y = report.titleBlock(y);
    y = report.tableHeading(y);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Row row = report.measureRow(static_cast<int>(i) + 1, m_entries[i]);
        const bool last = i + 1 == m_entries.size();
        const qreal needed = y + row.height + (last ? reserve : 0);
        if (needed > layout.bottom) {
            pass.line(0, y, layout.width, y);
            if (!pass.newPage()) {
                qDebug() << "Unable to start a new page:" << pdfPath;
                return 0;
            }
            y = pass.pageNumber() + layout.lineGap;
            y = report.tableHeading(y);
        }
        report.drawRow(row, y);
        y += row.height;
    }
    pass.line(0, y, layout.width, y);
    pass.drawText(generatorBox.translated(0, y + layout.lineGap), m_texts.generatorLine, layout.body, kRight);
    const int pages = pass.page();
    if (!painter.end()) {
        qDebug() << "Unable to finish printing:" << pdfPath;
        return 0;
    }
    if (draw && !mapRadicalsToIdeographs(pdfPath)) {
        qDebug() << "Unable to complete the text of:" << pdfPath;
        return 0;
    }
    return pages;
}
