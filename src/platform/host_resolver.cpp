/*
 * Picks the process-wide resolver, an override before the system one, and turns QHostInfo's
 * callback into an awaitable answer by way of a signal.
 */
#include "host_resolver.h"

#include <QHostInfo>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace {

HostResolver *overridden = nullptr;

class LookupWaiter : public QObject {
    Q_OBJECT
signals:
    void finished(const QHostInfo &info);
};

} // namespace

HostResolver &HostResolver::instance()
{
    if (overridden) return *overridden;
    static SystemHostResolver resolver;
    return resolver;
}

void HostResolver::setInstance(HostResolver *resolver)
{
    overridden = resolver;
}

QCoro::Task<bool> SystemHostResolver::resolves(QString host)
{
    auto waiter = std::make_unique<LookupWaiter>();
    auto *w = waiter.get();
    // The waiter is also the context object: if the coroutine is destroyed while it waits, a late
    // answer is dropped.
    QHostInfo::lookupHost(host, w, [w](const QHostInfo &info) { emit w->finished(info); });
    const QHostInfo info = co_await qCoro(w, &LookupWaiter::finished);
    co_return info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
}

QCoro::Task<bool> ScriptedHostResolver::resolves(QString host)
{
    hosts << host;
    std::optional<bool> answer = defaultAnswer;
    // With answers {false, nullopt} and the default true, three calls give false, throw, then give
    // true.
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (!answer) throw std::runtime_error("resolver failed");
    co_return *answer;
}

#include "host_resolver.moc"
