/*
 * Keeps the fetched devices beside the rows made from them, so a language change can rebuild the
 * rows without another fetch. refresh() takes a load ticket, waits for the list and drops the
 * result when the ticket is no longer current. removeDevice() waits for the deletion, reports it
 * and then refreshes whether or not it succeeded. After a wait, members may be touched only once
 * the ticket or the guarded pointer has been checked.
 */
#include "screens/account/devices_screen_model.h"

#include "platform/clock.h"
#include "screens/common/screen_texts.h"
#include "services/http/failure_code.h"
#include "util/relative_time.h"

#include <QDebug>

DevicesScreenModel::DevicesScreenModel(QObject *parent)
    : AccountRecordsPage({"id", "title", "lastSeen"}, parent)
{
    followCatalogue(this, [this] {
        rebuildRows();
        emit loadChanged();
        emit removingChanged();
    });
}

DevicesScreenModel::~DevicesScreenModel() = default;

QVariantMap DevicesScreenModel::row(const TunnelDevice &device, const QDateTime &now,
                                    const AppLocalizations &texts)
{
    return {{QStringLiteral("id"), device.id},
            {QStringLiteral("title"), device.name.isEmpty() ? texts.deviceUnknown() : device.name},
            {QStringLiteral("lastSeen"), relativeTime(device.lastSeen, now, texts)}};
}

void DevicesScreenModel::rebuildRows()
{
    const AppLocalizations texts = screenCatalogue();
    // Read once, so the ages in all rows are measured from the same moment.
    const QDateTime now = Clock::instance().nowUtc();
    QList<QVariantMap> rows;
    for (const TunnelDevice &device : std::as_const(devices_))
        rows.append(row(device, now, texts));
    rows_.setRows(std::move(rows));
}

QCoro::Task<> DevicesScreenModel::refresh()
{
    const LatestLoad::Ticket ticket = load_.begin();
    const QPointer<AccountData> account = accountData_;
    emit loadChanged();

    QList<TunnelDevice> devices;
    std::exception_ptr failure;
    if (account) {
        try {
            QCoro::Task<QList<TunnelDevice>> fetch = account->listDevices();
            devices = co_await fetch;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A newer fetch owns the page now.
    if (!ticket.current()) co_return;
    load_.end();
    // After a failure this list is empty, so the earlier devices are cleared rather than kept
    // beside the error. Without an account the list is also empty, but no failure is set.
    devices_ = devices;
    failure_.reset();
    // The page says what kind of failure it was; a reply's own text (a proxy's page, say) is no
    // message for the user.
    if (failure) {
        qDebug().noquote() << "[devices] the list could not be fetched:" << failureText(failure);
        failure_ = loadFailureText(failure, screenCatalogue());
    }
    rebuildRows();
    emit loadChanged();
}

void DevicesScreenModel::remove(const QString &deviceId)
{
    removeDevice(deviceId); // runs on by itself; it never fails
}

// The id is a copy, since the caller's string may be gone by the time the deletion has been
// answered.
QCoro::Task<> DevicesScreenModel::removeDevice(QString deviceId)
{
    const QPointer<DevicesScreenModel> self(this);
    const QPointer<AccountData> account = accountData_;
    // One removal at a time: a second call is ignored while removingId_ holds an id.
    if (!account || !removingId_.isEmpty()) co_return;
    removingId_ = deviceId;
    emit removingChanged();
    QCoro::Task<bool> removal = account->deleteDevice(deviceId);
    const bool removed = co_await removal;
    if (!self) co_return;
    // Cleared before the list is fetched again, so another removal can start during that fetch.
    removingId_.clear();
    emit removingChanged();
    const AppLocalizations texts = screenCatalogue();
    emit message(removed ? texts.deviceRevokeSuccess() : texts.deviceRevokeFailed());
    QCoro::Task<> again = refresh();
    co_await again;
}
