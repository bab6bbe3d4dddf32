#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <stop_token>

// The log screen's logic: the last lines of the core's log file, copied or emptied on request.
class LogScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What Copy copies: the lines read, whole.
    Q_PROPERTY(QString logText READ logText NOTIFY changed)
    // The lines of logText, one item of the view each: the view lays out only those in sight.
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    // The selection, of whole lines: from its anchor to its end (the one that moves), either way round;
    // selectionFirst and selectionLast are -1 while nothing is selected.
    Q_PROPERTY(int selectionFirst READ selectionFirst NOTIFY selectionChanged)
    Q_PROPERTY(int selectionLast READ selectionLast NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString logPath READ logPath NOTIFY changed)
    Q_PROPERTY(QString notFoundText READ notFoundText NOTIFY changed)
public:
    static constexpr int kShownLines = 200;
    // A longer line shows only its last bytes, after "…" and a line feed: one endless line must not
    // take the memory of the whole file.
    static constexpr qint64 kShownLineBytes = 64 * 1024;

    using Reader = QString (*)(const QString &path, std::stop_token stop);

    explicit LogScreenModel(QObject *parent = nullptr);
    ~LogScreenModel() override;

    QString logText() const { return logText_; }
    QStringList lines() const { return lines_; }
    bool loading() const { return loading_; }
    QString logPath() const { return logPath_; }
    // "No log file found at:" and the path on the next line.
    QString notFoundText() const;

    // LOCALAPPDATA followed by \naveth\naveth.log, worked out anew at each call.
    static QString currentLogPath();
    // What the view shows for the file at `path`: its last lines, "" when it is missing or empty, or
    // "Error reading logs: " and the reason. Blocking; returns early, with nothing, once `stop` is
    // requested.
    static QString readShown(const QString &path, std::stop_token stop = {});
    // Tests: the reader the loads run (nullptr: readShown).
    static void setReaderForTests(Reader reader);
    // Empties the file when it exists; false when that fails. Blocking.
    static bool truncate(const QString &path);

    int selectionFirst() const { return anchor_ < 0 ? -1 : std::min(anchor_, end_); }
    int selectionLast() const { return anchor_ < 0 ? -1 : std::max(anchor_, end_); }
    int selectionEnd() const { return anchor_ < 0 ? -1 : end_; }
    // The selected lines, whole, joined by LF; "" when none is.
    QString selectedText() const;

    Q_INVOKABLE void load();
    // The whole log.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void clear();
    // Lines from `anchor` to `end`, kept within the lines there are.
    Q_INVOKABLE void select(int anchor, int end);
    // Moves the selection's end, keeping its anchor; with nothing selected, selects the line `end`.
    Q_INVOKABLE void extendSelection(int end);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    // The selected lines, whole; nothing when none is selected.
    Q_INVOKABLE void copySelection();

signals:
    void changed();
    void selectionChanged();
    void message(const QString &text, int durationMs);

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runClear();

    void setClipboard(const QString &text);

    QString logText_;
    QStringList lines_;
    int anchor_ = -1; // -1: nothing selected
    int end_ = -1;
    bool loading_ = true;
    QString logPath_;
    bool pathKnown_ = false;
    quint64 loadId_ = 0; // only the latest load fills the view
    std::stop_source loadStop_; // ends the read of the load before
};
