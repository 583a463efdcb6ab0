// Renders one help document from its HTML source to PDF at build time:
//   make_help_pdf SOURCE.html OUTPUT.pdf

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

#include "app/report/PdfTextLayer.h"

// Reads the HTML as UTF-8, lays it out in a QTextDocument, prints that to an A4 PDF and then
// passes the finished file to mapRadicalsToIdeographs. Exits with 2 for a wrong argument count, 1
// for an unreadable source or a failed last step, and 0 otherwise.
int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_help_pdf SOURCE.html OUTPUT.pdf\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_help_pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    document.setDefaultFont(pdfTextFont(QStringLiteral("Noto Sans"), 10));
    document.setHtml(QString::fromUtf8(source.readAll()));

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    // Available only after setHtml(), which takes the title from the document's head.
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    writer.setCreator(QStringLiteral("Veridane"));
    document.print(&writer);
    // Takes the file by its path, so it has to follow print().
    if (!mapRadicalsToIdeographs(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "make_help_pdf: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
