#pragma once

#include "services/lock/lock_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <optional>

// One switch tile's question to the system: can the user verify here? Asked once, when the tile
// is made; an answer that comes after the tile has gone is dropped.
class LockBiometricCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LockProvider *lock READ lock WRITE setLock NOTIFY lockChanged)
    Q_PROPERTY(bool available READ available NOTIFY answerChanged)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY answerChanged)
    // What the tile's switch shows now.
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY answerChanged)
    Q_PROPERTY(bool operable READ operable NOTIFY answerChanged)
public:
    explicit LockBiometricCheck(QObject *parent = nullptr);

    LockProvider *lock() const { return lock_; }
    // The first lock given starts the question.
    void setLock(LockProvider *lock);
    // The switch works only after a yes.
    bool available() const { return answer_.value_or(false); }
    // Only a no says so; before the answer the tile reads as if verification were there.
    bool unavailable() const { return answer_ == false; }
    bool on() const { return on_; }
    void setOn(bool on);
    // Switching on needs the verifier; switching off never does, so a switch left on by an earlier
    // answer (the reader unplugged since) can always be turned off.
    bool operable() const { return available() || on_; }

signals:
    void lockChanged();
    void answerChanged();

private:
    QCoro::Task<> ask();

    QPointer<LockProvider> lock_;
    std::optional<bool> answer_;
    bool asked_ = false;
    bool on_ = false;
};
