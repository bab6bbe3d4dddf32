#include "screens/qr/qr_login_display_screen_model.h"

#include "platform/clock.h"
#include "platform/timings.h"
#include "screens/qr/qr_scan.h"
#include "screens/signin/login_screen_model.h"
#include "services/account/account_service.h"
#include "services/http/backend_error.h"

QrLoginDisplayScreenModel::QrLoginDisplayScreenModel(QObject *parent) : QObject(parent)
{
    countdownTimer_.setInterval(Timings::current().qrLoginCountdown);
    connect(&countdownTimer_, &QTimer::timeout, this, &QrLoginDisplayScreenModel::tick);
    pollTimer_.setInterval(Timings::current().qrLoginPoll);
}

void QrLoginDisplayScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    const bool first = !account_;
    account_ = account;
    // A sign-in screen opening: the error another one's attempt left goes.
    if (first) LoginScreenModel::screenOpened(account_);
    emit changed();
    if (first && account) begin();
}

QString QrLoginDisplayScreenModel::uri() const
{
    return start_ ? qrLoginUri(start_->nonce) : QString();
}

void QrLoginDisplayScreenModel::begin()
{
    runBegin(++generation_);
}

QCoro::Task<> QrLoginDisplayScreenModel::runBegin(quint64 generation)
{
    QPointer<QrLoginDisplayScreenModel> self(this);
    stopTimers();
    setState(Loading);
    std::shared_ptr<AccountService> service = account_ ? account_->sharedService() : nullptr;
    if (!service) {
        setState(Error);
        co_return;
    }
    std::optional<QrLoginStart> started;
    State failure = Error;
    try {
        auto starting = service->qrStart();
        started = co_await starting;
    } catch (const ApiException &e) {
        failure = e.statusCode == 404 ? Unsupported : Error;
    } catch (...) {
        failure = Error;
    }
    if (!self || generation != generation_) co_return;
    if (!started) {
        setState(failure);
        co_return;
    }
    start_ = std::move(started);
    remainingSeconds_ = int(qMax<qint64>(0, remainingMs()) / 1000);
    emit countdownChanged();
    setState(Waiting);
    startPolling(std::move(service), start_->nonce);
    startTicker();
}

void QrLoginDisplayScreenModel::startPolling(std::shared_ptr<AccountService> service, const QString &nonce)
{
    pollTimer_.stop();
    disconnect(pollTick_);
    const quint64 generation = generation_;
    // The ticks do not wait for each other: a slow back end may have several polls outstanding.
    pollTick_ = connect(&pollTimer_, &QTimer::timeout, this,
                        [this, service, nonce, generation] { poll(service, nonce, generation); });
    pollTimer_.start();
}

QCoro::Task<> QrLoginDisplayScreenModel::poll(std::shared_ptr<AccountService> service, QString nonce,
                                              quint64 generation)
{
    QPointer<QrLoginDisplayScreenModel> self(this);
    std::optional<QrLoginPoll> reply;
    try {
        auto polling = service->qrPoll(nonce);
        reply = co_await polling;
    } catch (...) {
        // Not shown: the next tick polls again.
        co_return;
    }
    // A reply for an older nonce, or one that arrives while an approval is being taken over, is
    // dropped: the first final status wins and a session is adopted at most once.
    if (!self || generation != generation_ || state_ == Approving) co_return;
    switch (reply->status) {
    case QrPollStatus::pending:
        co_return;
    case QrPollStatus::expired:
        stopTimers();
        setState(Expired);
        co_return;
    case QrPollStatus::rejected:
        stopTimers();
        setState(Rejected);
        co_return;
    case QrPollStatus::approved:
        break;
    }
    stopTimers();
    setState(Approving);
    QPointer<AccountProvider> account = account_;
    if (!account || !reply->session) {
        setState(Error);
        co_return;
    }
    // An adoption that fails in any way is the error state, never a spinner left for ever.
    bool adopted = false;
    try {
        auto adopting = account->adoptSession(*reply->session);
        adopted = co_await adopting;
    } catch (...) {
        adopted = false;
    }
    if (!self) co_return;
    if (adopted) {
        emit closeRequested();
    } else {
        setState(Error);
    }
}

void QrLoginDisplayScreenModel::startTicker()
{
    countdownTimer_.stop();
    countdownTimer_.start();
}

void QrLoginDisplayScreenModel::tick()
{
    if (!start_) return;
    const qint64 remaining = remainingMs();
    remainingSeconds_ = int(qMax<qint64>(0, remaining) / 1000);
    emit countdownChanged();
    // The device's clock against the back end's absolute expiry time.
    if (remaining < 0 && state_ == Waiting) {
        stopTimers();
        setState(Expired);
    }
}

qint64 QrLoginDisplayScreenModel::remainingMs() const
{
    return start_ ? Clock::instance().nowUtc().msecsTo(start_->expiresAt) : 0;
}

void QrLoginDisplayScreenModel::stopTimers()
{
    pollTimer_.stop();
    disconnect(pollTick_);
    countdownTimer_.stop();
}

void QrLoginDisplayScreenModel::setState(State state)
{
    state_ = state;
    emit stateChanged();
}
