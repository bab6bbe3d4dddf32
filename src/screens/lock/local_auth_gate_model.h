#pragma once

#include "services/lock/lock_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The local check before a sensitive action: the app lock's PIN, or the system's user verification
// when biometric unlock is on; without an app lock only a warning that the user may accept. `stage`
// tells the view which dialog to show; `finished` gives the one answer of each run.
class LocalAuthGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LockProvider *lock READ lock WRITE setLock NOTIFY changed)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString pinError READ pinError NOTIFY pinChanged)
    Q_PROPERTY(bool pinBusy READ pinBusy NOTIFY pinChanged)
public:
    enum Stage { Idle, Verifying, Warning, Pin };
    Q_ENUM(Stage)

    explicit LocalAuthGateModel(QObject *parent = nullptr);

    LockProvider *lock() const { return lock_; }
    void setLock(LockProvider *lock);
    Stage stage() const { return stage_; }
    QString pinError() const { return pinError_; }
    bool pinBusy() const { return pinBusy_; }

    // Starts a check; `reason` is what the system's verification prompt shows. Ignored while one runs.
    Q_INVOKABLE void start(const QString &reason);
    // The warning without an app lock: yes only from "Continue anyway".
    Q_INVOKABLE void answerWarning(bool yes);
    // The PIN dialog's submission; ignored while a check runs.
    Q_INVOKABLE void submitPin(const QString &pin);
    Q_INVOKABLE void cancelPin();

signals:
    // The lock.
    void changed();
    void stageChanged();
    // The PIN stage's check and its message.
    void pinChanged();
    void finished(bool passed);
    // A wrong PIN: the field is emptied.
    void pinRejected();

private:
    QCoro::Task<> runStart(QString reason);
    QCoro::Task<> runPin(QString pin);
    void finish(bool passed);
    void setStage(Stage stage);

    QPointer<LockProvider> lock_;
    Stage stage_ = Idle;
    QString pinError_;
    bool pinBusy_ = false;
};
