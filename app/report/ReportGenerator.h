#pragma once
// Turns the chosen files and their results into a PDF report and, with details, a zip archive
// holding the PDF and one text file with each file's detailed log.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include "app/report/ReportPdf.h"
#include "app/check_result.h"

class QTemporaryDir;
class ZipArchive;

class ReportGenerator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString reportFile READ reportFile NOTIFY reportFileChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY FontFamilyChanged)
public:
    explicit ReportGenerator(QObject* parent = nullptr);
    ~ReportGenerator() override;

    QString reportFile() const { return m_reportFile; }
    QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString& family);

    Q_INVOKABLE bool openReport(QUrl filename, QString number, QString from, QString to, QString notes,
                                bool includeDetails);
    Q_INVOKABLE bool addFile(QString filename, QString reelName, qlonglong size, QDateTime date,
                             QDateTime checkDate, velk::veridane::CheckResult::Enum status,
                             QVariantList messages, QString detailedMessages);
    Q_INVOKABLE bool saveReport();
    // After a successful saveReport: the local path of what was written (the PDF or the zip), and
    // whether a viewer could be started for a PDF without details.
    Q_INVOKABLE QString savedPath() const { return m_includeDetails ? m_zipPath : m_pdfPath; }
    Q_INVOKABLE bool documentOpened() const { return m_documentOpened; }

    // Where the PDF of the open report is printed.
    QString pdfPath() const { return m_pdfPath; }
    // How a finished PDF without details is shown; the desktop's default viewer unless replaced.
    // The opener returns whether it could show the document.
    void setDocumentOpener(std::function<bool(const QUrl&)> opener) { m_openDocument = std::move(opener); }

    static QString resultStatusText(int status);
    // Shortens text to maximum UTF-16 units, keeping the last tail units, never splitting a
    // grapheme cluster.
    static QString elideAtGrapheme(const QString& text, int maximum, int tail, const QString& ellipsis);
    // The name of the i-th text report (from 0) when the numbers are width digits wide.
    static QString textReportName(const ReportEntry& entry, int index, int width);
    // A file's text report: its result and summary lines, then its log, with each writer
    // refusal's plain line marked; ends with a line break.
    static QString textReport(const ReportEntry& entry);
    // The mark before a writer refusal's plain line, in the text reports and the PDF.
    static QString reasonLabel();

signals:
    void reportFileChanged();
    void FontFamilyChanged();

private:
    bool prepareReportPaths(const QUrl& filename, const QString& number, const QString& from, const QString& to,
                            const QString& notes, bool includeDetails);
    int printPdfReport(bool draw, int pageTotal);
    bool addPdfToZip(ZipArchive& zip);
    bool writeFileTextReport(ZipArchive& zip, const ReportEntry& entry, int index, int width);
    bool saveDetailedReport();
    ReportTexts reportTexts() const;

    QString m_fontFamily = QStringLiteral("Arial");

    QUrl m_reportUrl;
    ReportHeader m_header;
    bool m_includeDetails = false;
    std::vector<ReportEntry> m_entries;
    QString m_outputFolder;
    QString m_baseName;
    QString m_reportFile;
    QString m_pdfPath;
    QString m_zipPath;

    // The PDF of a detailed report waits here, in a folder only this process can reach.
    std::unique_ptr<QTemporaryDir> m_temporaryFolder;
    std::function<bool(const QUrl&)> m_openDocument;
    bool m_documentOpened = false;
};
