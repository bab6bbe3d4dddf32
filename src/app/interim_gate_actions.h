#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The actions of the plain PIN view that the gate shows until the full PIN screen is part of the
// client: PIN unlock, with a busy flag and the last error.
class InterimGateActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit InterimGateActions(QObject *parent = nullptr);

    bool busy() const { return busy_; }
    QString error() const { return error_; }

    Q_INVOKABLE void unlock(const QString &pin);

signals:
    void changed();

private:
    QCoro::Task<> runUnlock(QString pin);

    bool busy_ = false;
    QString error_;
};
