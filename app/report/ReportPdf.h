#pragma once
// The PDF side of a report: title block, results table and generator line, laid out the same way
// in a counting pass and in the pass that draws.

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <functional>
#include <vector>

#include "core/api/Veridane.h"

struct ReportEntry {
    QString fileName;
    QString reelName;
    qint64 size = 0;
    QDateTime date;
    QDateTime checkDate;
    velk::veridane::CheckResult::Enum status = velk::veridane::CheckResult::Aborted;
    QVariantList messages;  // maps with "status", "messageText" and, for a writer refusal, "reason"
    QString detailedMessages;
};

struct ReportHeader {
    QString number;
    QString from;
    QString to;
    QString notes;
};

// What the PDF shows besides the user's texts, already translated.
struct ReportTexts {
    QString title;
    QString product;
    QString generatorLine;
    QString numberHeading;
    QString fileHeading;
    QString resultHeading;
    QString commentsHeading;
    QString reasonLabel;
    std::function<QString(int)> statusWord;
};

class ReportPdfPrinter {
public:
    ReportPdfPrinter(const QString& fontFamily, const ReportHeader& header, const ReportTexts& texts,
                     const std::vector<ReportEntry>& entries)
        : m_fontFamily(fontFamily), m_header(header), m_texts(texts), m_entries(entries) {}

    // One pass over the whole report; returns the number of pages, 0 when printing cannot start.
    // Only a drawing pass puts anything on the pages.
    int print(const QString& pdfPath, bool draw, int pageTotal) const;

private:
    QString m_fontFamily;
    const ReportHeader& m_header;
    const ReportTexts& m_texts;
    const std::vector<ReportEntry>& m_entries;
};
