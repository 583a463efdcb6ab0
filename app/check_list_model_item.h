/*
 * Holds the state of one file in a check list and exposes it to QML as properties, each with its
 * own change signal. The model copies nothing out of it: data() reads these getters on request,
 * and the model's writes end in these setters. The item owns its message list and is itself owned
 * by the model once listed.
 */
#pragma once
// One row of a check list: the file, its check state and progress, its messages and its log.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include "app/check_result.h"
#include "app/messages_list_model.h"

// A QObject and therefore not copyable, so lists and callers pass it by pointer.
class CheckListModelItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString uid READ uid WRITE setUid NOTIFY uidChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(QString reelName READ reelName WRITE setReelName NOTIFY reelNameChanged)
    Q_PROPERTY(quint64 size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(QDateTime checkDate READ checkDate WRITE setCheckDate NOTIFY checkDateChanged)
    Q_PROPERTY(QCheckResult::CheckResult resultStatus READ resultStatus WRITE setResultStatus NOTIFY resultStatusChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(MessagesListModel* messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(QString detailedMessages READ detailedMessages WRITE setDetailedMessages NOTIFY detailedMessagesChanged)
    Q_PROPERTY(uint progress READ progress WRITE setProgress NOTIFY progressChanged)
public:
    // Leaves the message list null, which is why callers test messages() before using it.
    explicit CheckListModelItem(QObject* parent = nullptr) : QObject(parent) {}
    // Takes ownership of messages.
    CheckListModelItem(const QString& uid, const QUrl& url, const QString& fileName, const QString& reelName,
                       quint64 size, const QString& type, const QDateTime& date, const QDateTime& checkDate,
                       QCheckResult::CheckResult resultStatus, bool selected, bool expanded,
                       MessagesListModel* messages, const QString& detailedMessages, uint progress,
                       QObject* parent = nullptr);
    // Deletes the message list along with the item.
    ~CheckListModelItem() override;

    // Identifies the row when its stored log is fetched from the database. createFileList fills it
    // with a fresh UUID.
    QString uid() const { return m_uid; }
    // Compared by createFileList to recognise files already listed. It has no model role, so it
    // can be read from the item but not through data().
    QUrl url() const { return m_url; }
    QString fileName() const { return m_fileName; }
    QString reelName() const { return m_reelName; }
    quint64 size() const { return m_size; }
    QString type() const { return m_type; }
    QDateTime date() const { return m_date; }
    QDateTime checkDate() const { return m_checkDate; }
    QCheckResult::CheckResult resultStatus() const { return m_resultStatus; }
    bool selected() const { return m_selected; }
    bool expanded() const { return m_expanded; }
    // The item keeps ownership; the pointer is valid until setMessages replaces the list or the
    // item is deleted.
    MessagesListModel* messages() const { return m_messages; }
    QString detailedMessages() const { return m_detailedMessages; }
    uint progress() const { return m_progress; }

    // The setters inform listeners of this item only. To have views and the selection flags follow
    // as well, go through the model's setProperty or one of its bulk methods.
    void setUid(const QString& value);
    void setUrl(const QUrl& value);
    void setFileName(const QString& value);
    void setReelName(const QString& value);
    void setSize(quint64 value);
    void setType(const QString& value);
    void setDate(const QDateTime& value);
    void setCheckDate(const QDateTime& value);
    void setResultStatus(QCheckResult::CheckResult value);
    void setSelected(bool value);
    void setExpanded(bool value);
    // Takes ownership of the new list and deletes the previous one. Null is accepted and leaves
    // the item without messages.
    void setMessages(MessagesListModel* value);
    void setDetailedMessages(const QString& value);
    void setProgress(uint value);

    // Joins a line to the log with "\n"; announces even an empty line.
    void appendDetailedMessage(const QString& text);

signals:
    // Emitted after the new value is stored, so a handler can read it back through the getter.
    // They carry no argument.
    void uidChanged();
    void urlChanged();
    void fileNameChanged();
    void reelNameChanged();
    void sizeChanged();
    void typeChanged();
    void dateChanged();
    void checkDateChanged();
    void resultStatusChanged();
    void selectedChanged();
    void expandedChanged();
    void messagesChanged();
    void detailedMessagesChanged();
    void progressChanged();

private:
    QString m_uid;
    QUrl m_url;
    QString m_fileName;
    QString m_reelName;
    // The plain types need explicit starting values because the default constructor sets nothing.
    quint64 m_size = 0;
    QString m_type;
    QDateTime m_date;
    QDateTime m_checkDate;
    QCheckResult::CheckResult m_resultStatus = QCheckResult::CR_None;
    // Starts deselected here, whereas rows made by createFileList are passed in as selected.
    bool m_selected = false;
    bool m_expanded = false;
    MessagesListModel* m_messages = nullptr;
    // Lines joined by "\n". The single text "." marks a log that
    // loadDetailedMessagesForSelectedItems still has to fetch.
    QString m_detailedMessages;
    uint m_progress = 0;
};
