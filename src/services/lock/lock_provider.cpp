#include "lock_provider.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>

#include <stdexcept>

namespace {

const QString kBiometricEnabled = QStringLiteral("lock_biometric_enabled");
const QString kRequireOnConnect = QStringLiteral("lock_require_biometric_on_connect");
const QString kPolicy = QStringLiteral("lock_policy");
const QString kSalt = QStringLiteral("lock_pin_salt");
const QString kHash = QStringLiteral("lock_pin_hash");

void written(bool ok, const QString &key)
{
    if (!ok) throw std::runtime_error("could not store preference " + key.toStdString());
}

// Has `store` write the value, then sets the field and notifies. A value the file refused changes
// nothing, so the lock keeps reporting what is kept.
template <typename T, typename Store, typename Notify>
void setStored(T &field, T value, const QString &key, Store store, Notify notify)
{
    written(store(value), key);
    field = value;
    notify();
}

// Time taken does not depend on where the texts differ.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

LockProvider::LockProvider(Preferences &preferences, SecureStore &secureStore, UserVerifier &verifier,
                           AppLifecycle &lifecycle, QObject *parent)
    : QObject(parent), preferences_(preferences), secureStore_(secureStore), verifier_(verifier),
      lifecycle_(lifecycle)
{}

bool LockProvider::validPinFormat(const QString &pin)
{
    if (pin.size() < 4 || pin.size() > 6) return false;
    for (const QChar c : pin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

QString LockProvider::newSalt()
{
    QByteArray bytes(16, Qt::Uninitialized);
    auto *rng = QRandomGenerator::system();
    for (auto &b : bytes)
        b = static_cast<char>(rng->bounded(256));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString LockProvider::hashPin(const QString &salt, const QString &pin)
{
    const QByteArray input = (salt + QLatin1Char(':') + pin).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<> LockProvider::load()
{
    // A preference of another kind was never written by us: it counts as missing.
    const auto readBool = [this](const QString &key) {
        try {
            return preferences_.getBool(key).value_or(false);
        } catch (const PreferencesTypeError &) {
            return false;
        }
    };
    biometricEnabled_ = readBool(kBiometricEnabled);
    requireBiometricOnConnect_ = readBool(kRequireOnConnect);
    std::optional<QString> policyWord;
    try {
        policyWord = preferences_.getString(kPolicy);
    } catch (const PreferencesTypeError &) {
    }
    policy_ = LockPolicyExt::fromKey(policyWord);
    bool pinSet = true;
    QPointer<LockProvider> self(this); // a slow store may answer after the window went
    try {
        const auto hash = co_await secureStore_.read(kHash);
        pinSet = hash && !hash->isEmpty();
    } catch (const std::exception &e) {
        if (!self) co_return;
        // The hash lives only in secure storage, so an unreadable store may hide a PIN: start locked,
        // and read again at every unlock attempt and every resume.
        qWarning() << "[lock] secure storage unreadable, starting locked:" << e.what();
        pinUnknown_ = true;
        readPinOnAnswer();
    }
    if (!self) co_return;
    hasPin_ = pinSet;
    locked_ = pinSet;
    // Without a PIN there is nothing to unlock by biometrics; a stored true left by a switch-off
    // whose write was refused is put right now.
    if (!pinSet && biometricEnabled_) {
        biometricEnabled_ = false;
        biometricOffUnwritten_ = true;
    }
    writeBiometricOff();
    loaded_ = true;
    emit changed();
    if (!observing_) {
        observing_ = true;
        connect(&lifecycle_, &AppLifecycle::stateChanged, this, &LockProvider::onLifecycle);
    }
}

void LockProvider::writeBiometricOff()
{
    if (!biometricOffUnwritten_) return;
    if (preferences_.setBool(kBiometricEnabled, false))
        biometricOffUnwritten_ = false;
    else
        qWarning() << "[lock] could not store biometric unlock off; tried again later";
}

QCoro::Task<bool> LockProvider::setPin(QString pin)
{
    if (!validPinFormat(pin)) co_return false;
    // A new PIN must not find biometric unlock on from before the lock was switched off.
    writeBiometricOff();
    const QString salt = newSalt();
    const QString hash = hashPin(salt, pin);
    const std::optional<QString> oldSalt = co_await secureStore_.read(kSalt);
    co_await secureStore_.write(kSalt, salt);
    std::exception_ptr failure;
    try {
        co_await secureStore_.write(kHash, hash);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Keep the stored hash usable with its own salt.
        try {
            if (oldSalt)
                co_await secureStore_.write(kSalt, *oldSalt);
            else
                co_await secureStore_.remove(kSalt);
        } catch (const std::exception &e) {
            qWarning() << "[lock] could not restore the previous salt:" << e.what();
        }
        std::rethrow_exception(failure);
    }
    // The PIN on screen is the one the store holds.
    QPointer<LockProvider> self(this);
    auto reading = readBackPin();
    const std::optional<StoredPin> stored = co_await std::move(reading);
    if (!self) co_return false;
    if (stored && (stored->hash != hash || stored->salt != salt)) {
        qWarning() << "[lock] the store does not hold the new PIN";
        emit changed();
        co_return false;
    }
    // Unreadable right after its writes landed: set, and read again at the next unlock attempt.
    hasPin_ = true;
    locked_ = false;
    emit changed();
    co_return true;
}

QCoro::Task<bool> LockProvider::recheckStoredPin()
{
    QPointer<LockProvider> self(this);
    std::optional<QString> hash;
    try {
        hash = co_await secureStore_.read(kHash);
    } catch (const std::exception &e) {
        if (!self) co_return false;
        qWarning() << "[lock] secure storage still unreadable:" << e.what();
        if (pinUnknown_) readPinOnAnswer();
        co_return false;
    }
    if (!self || !pinUnknown_) co_return true;
    pinUnknown_ = false;
    if (!hash || hash->isEmpty()) {
        // There never was a PIN: the lock opens without anyone being sent to the forgotten-PIN path.
        hasPin_ = false;
        locked_ = false;
        backgroundedAt_.reset();
        emit changed();
    }
    co_return true;
}

QCoro::Task<LockProvider::PinCheck> LockProvider::checkPin(QString pin)
{
    if (!hasPin_) co_return PinCheck::opened;
    QPointer<LockProvider> self(this);
    const auto unreadable = [](const SecureAnswer &answer) {
        return answer.kind == SecureAnswer::locked ? PinCheck::storeLocked : PinCheck::storeSilent;
    };
    auto askingHash = secureStore_.ask(kHash);
    const SecureAnswer hash = co_await std::move(askingHash);
    if (!self) co_return PinCheck::storeSilent;
    if (!hash.known()) {
        qWarning() << "[lock] secure storage still unreadable; no attempt counted";
        co_return unreadable(hash);
    }
    if (!hash.stored() || hash.value.isEmpty()) {
        // The store holds no PIN (never set, or a removal reported failed landed after all): there is
        // none to ask, and whoever could remove it from the user's own store holds the session anyway.
        settleTo(false);
        co_return PinCheck::opened;
    }
    auto askingSalt = secureStore_.ask(kSalt);
    const SecureAnswer salt = co_await std::move(askingSalt);
    if (!self) co_return PinCheck::storeSilent;
    if (!salt.known()) co_return unreadable(salt);
    pinUnknown_ = false;
    if (!salt.stored() || !equalInConstantTime(hashPin(salt.value, pin).toLatin1(), hash.value.toLatin1()))
        co_return PinCheck::wrong;
    locked_ = false;
    backgroundedAt_.reset();
    emit changed();
    co_return PinCheck::opened;
}

QCoro::Task<bool> LockProvider::tryUnlockWithPin(QString pin)
{
    auto checking = checkPin(pin);
    const PinCheck result = co_await std::move(checking);
    co_return result == PinCheck::opened;
}

void LockProvider::askStoreToUnlock()
{
    secureStore_.askToUnlock();
}

QCoro::Task<bool> LockProvider::verify(QString reason)
{
    try {
        auto prompt = verifier_.authenticate(reason);
        const bool verified = co_await prompt;
        co_return verified;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> LockProvider::tryUnlockWithBiometric(QString reason)
{
    if (!hasPin_ || !biometricEnabled_) co_return false;
    auto request = verify(reason);
    const bool verified = co_await request;
    if (!verified) co_return false;
    locked_ = false;
    backgroundedAt_.reset();
    emit changed();
    co_return true;
}

QCoro::Task<bool> LockProvider::biometricAvailable()
{
    try {
        // Each answer in a variable before it is tested: GCC 12 leaks the frame of a task awaited
        // inside a condition.
        auto supportedTask = verifier_.isDeviceSupported();
        const bool supported = co_await supportedTask;
        if (!supported) co_return false;
        auto canCheckTask = verifier_.canCheckBiometrics();
        const bool canCheck = co_await canCheckTask;
        if (!canCheck) co_return false;
        auto enrolled = verifier_.enrolledBiometrics();
        const QStringList kinds = co_await enrolled;
        co_return !kinds.isEmpty();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<ConnectVerification> LockProvider::authenticateForConnect(QString reason)
{
    // A prompt that can never pass must not read as a cancel: the user could only try again for good.
    auto before = biometricAvailable();
    const bool available = co_await before;
    if (!available) co_return ConnectVerification::unavailable;
    auto request = verify(reason);
    const bool verified = co_await request;
    if (verified) co_return ConnectVerification::verified;
    auto after = biometricAvailable();
    const bool stillAvailable = co_await after;
    co_return stillAvailable ? ConnectVerification::refused : ConnectVerification::unavailable;
}

QCoro::Task<> LockProvider::setBiometricEnabled(bool enabled)
{
    setStored(
        biometricEnabled_, enabled, kBiometricEnabled,
        [this](bool on) { return preferences_.setBool(kBiometricEnabled, on); }, [this] { emit changed(); });
    biometricOffUnwritten_ = false;
    co_return;
}

QCoro::Task<> LockProvider::setRequireBiometricOnConnect(bool required)
{
    setStored(
        requireBiometricOnConnect_, required, kRequireOnConnect,
        [this](bool on) { return preferences_.setBool(kRequireOnConnect, on); }, [this] { emit changed(); });
    co_return;
}

QCoro::Task<> LockProvider::setPolicy(LockPolicy policy)
{
    setStored(
        policy_, policy, kPolicy,
        [this](LockPolicy chosen) { return preferences_.setString(kPolicy, LockPolicyExt::key(chosen)); },
        [this] { emit changed(); });
    co_return;
}

void LockProvider::lockNow()
{
    if (!hasPin_) return;
    locked_ = true;
    backgroundedAt_.reset();
    emit changed();
}

QCoro::Task<> LockProvider::reset()
{
    QPointer<LockProvider> self(this);
    // Both removals are tried; what the lock then shows is what the store holds, read back.
    std::exception_ptr failure;
    for (const QString &key : {kHash, kSalt}) {
        try {
            co_await secureStore_.remove(key);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        if (!self) co_return;
    }
    auto reading = readBackPin();
    co_await std::move(reading);
    if (!self) co_return;
    locked_ = false;
    backgroundedAt_.reset();
    if (!hasPin_) {
        // With the PIN gone biometric unlock is off, whatever the file says; a refused write is made
        // again at the next chance (the next PIN, resume, start), and the lock shows off meanwhile.
        biometricEnabled_ = false;
        biometricOffUnwritten_ = true;
        writeBiometricOff();
    }
    emit changed();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<LockProvider::StoredPin> LockProvider::readStoredPin()
{
    StoredPin stored;
    stored.hash = co_await secureStore_.read(kHash);
    stored.salt = co_await secureStore_.read(kSalt);
    co_return stored;
}

QCoro::Task<std::optional<LockProvider::StoredPin>> LockProvider::readBackPin()
{
    QPointer<LockProvider> self(this);
    StoredPin stored;
    try {
        auto reading = readStoredPin();
        stored = co_await std::move(reading);
    } catch (const std::exception &e) {
        // Not known: read again at the next unlock attempt and resume; the PIN screen opens only
        // on a PIN the store holds.
        if (!self) co_return std::nullopt;
        qWarning() << "[lock] could not read the PIN back:" << e.what();
        pinUnknown_ = true;
        readPinOnAnswer();
        co_return std::nullopt;
    }
    if (!self) co_return std::nullopt;
    pinUnknown_ = false;
    hasPin_ = stored.hash && !stored.hash->isEmpty();
    if (!hasPin_) locked_ = false;
    if (!hasPin_ && stored.salt) {
        // A salt without its hash is no PIN; it goes so that it cannot pair with a late hash.
        try {
            co_await secureStore_.remove(kSalt);
        } catch (const std::exception &e) {
            if (self) qWarning() << "[lock] could not remove a salt without its hash:" << e.what();
        }
    }
    co_return stored;
}

void LockProvider::settleTo(bool pinSet)
{
    pinUnknown_ = false;
    if (hasPin_ == pinSet && (pinSet || !locked_)) return;
    hasPin_ = pinSet;
    if (!pinSet) {
        locked_ = false;
        backgroundedAt_.reset();
    }
    emit changed();
}

void LockProvider::readPinOnAnswer()
{
    secureStore_.whenAnswersAgain(this, kHash, [this] { recheckPin(); });
}

void LockProvider::recheckPin()
{
    if (!pinUnknown_) return;
    [](QPointer<LockProvider> self) -> QCoro::Task<> {
        if (!self) co_return;
        try {
            auto recheck = self->recheckStoredPin();
            co_await std::move(recheck);
        } catch (...) {
        }
    }(QPointer<LockProvider>(this));
}

void LockProvider::onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) writeBiometricOff();
    if (!hasPin_) return;
    switch (state) {
    case AppLifecycleState::paused:
    case AppLifecycleState::inactive:
        if (!backgroundedAt_) backgroundedAt_ = Clock::instance().now();
        break;
    case AppLifecycleState::resumed: {
        recheckPin();
        const auto away = backgroundedAt_;
        backgroundedAt_.reset();
        if (locked_ || !away) return;
        const auto grace = LockPolicyExt::grace(policy_);
        if (!grace) return;
        if (Clock::instance().now() - *away >= *grace) {
            locked_ = true;
            emit changed();
        }
        break;
    }
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        break;
    }
}
