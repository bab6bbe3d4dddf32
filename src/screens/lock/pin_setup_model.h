#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

// The two steps of the PIN setup page: the PIN, then the same PIN again.
class PinSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit PinSetupModel(QObject *parent = nullptr);

    int step() const { return step_; }
    QString error() const;

    // Step 0: keeps the entry and moves on when it is 4 to 6 digits; else says why.
    Q_INVOKABLE bool next(const QString &entry);
    // Step 1: true when the confirmation is the first entry; else says they differ.
    Q_INVOKABLE bool confirm(const QString &confirmation);
    // The first entry, the page's result once confirm() said yes.
    Q_INVOKABLE QString pin() const { return first_; }

signals:
    void changed();

private:
    enum class Error { none, format, mismatch };

    int step_ = 0;
    QString first_;
    Error error_ = Error::none;
};
