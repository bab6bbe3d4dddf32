#pragma once

#include "fake_backend.h"

#include "services/account/account_data.h"
#include "services/account/account_provider.h"
#include "services/account/account_service.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

// One provider against the in-process development back end, with in-memory stores, a manual clock
// and a scripted core.
struct AccountFixture {
    static constexpr auto demoEmail = "demo@naveth.test";
    static constexpr auto demoPassword = "demo-password";

    AccountFixture()
    {
        useOwnHome();
        QStandardPaths::setTestModeEnabled(true);
        SecureStore::setInstance(&secureStore());
        secureStore() = MemorySecureStore();
        Preferences::setInstance(&prefs);
        Clock::setInstance(&clock);
        QCoro::waitFor(SessionFileStore().remove());
        makeProvider();
    }
    ~AccountFixture()
    {
        data.reset();
        provider.reset();
        QCoro::waitFor(SessionFileStore().remove());
        Clock::setInstance(nullptr);
        Preferences::setInstance(nullptr);
        Timings::reset();
    }

    void makeProvider()
    {
        data.reset();
        provider = std::make_unique<AccountProvider>(prefs, QStringList{}, nullptr, backend.baseUrl());
        data = std::make_unique<AccountData>(*provider);
        provider->setCoreAccess({[this] {
                                     if (coreFails) throw std::runtime_error("core unavailable");
                                     return coreState;
                                 },
                                 [this](bool disabled, const QString &overlay) {
                                     overlays.append({disabled, overlay});
                                 }});
        spy = std::make_unique<QSignalSpy>(provider.get(), &AccountProvider::changed);
    }

    // Test mode alone puts the session file under ~/.qttest, shared by every run of this executable in
    // every checkout at once; each process gets a home of its own.
    static void useOwnHome()
    {
        static QTemporaryDir home;
        static const bool moved = qputenv("HOME", QFile::encodeName(home.path()));
        QVERIFY(home.isValid() && moved);
    }

    // The device identity lives in the same secure store; it outlives each test.
    static MemorySecureStore &secureStore()
    {
        static MemorySecureStore store;
        return store;
    }

    // QCoro::waitFor never returns when the task throws; this hands the failure on instead.
    template <typename T> static T await(QCoro::Task<T> task)
    {
        std::exception_ptr error;
        auto result = QCoro::waitFor(capture(std::move(task), error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
    static void await(QCoro::Task<> task)
    {
        std::exception_ptr error;
        QCoro::waitFor(captureVoid(std::move(task), error));
        if (error) std::rethrow_exception(error);
    }
    template <typename T>
    static QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr &error)
    {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::nullopt;
    }
    static QCoro::Task<bool> captureVoid(QCoro::Task<> task, std::exception_ptr &error)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        co_return true;
    }

    // Signs in and waits for the fetches it leaves running (subscription, location tree), so that
    // the provider is quiet and each later notification belongs to what the test does next.
    void loadAndSignIn()
    {
        await(provider->load());
        QVERIFY(await(provider->login(QString::fromLatin1(demoEmail), QStringLiteral("en"),
                                      QString::fromLatin1(demoPassword))));
        QTRY_VERIFY(provider->subscription().has_value() && provider->locations().has_value());
    }

    int count(const QString &route) const { return int(backend.requestsTo(route).size()); }

    bool storedSessionGone() const
    {
        const MemorySecureStore &s = secureStore();
        return !s.contains(QStringLiteral("naveth.account.access_token")) &&
               !s.contains(QStringLiteral("naveth.account.refresh_token")) &&
               !s.contains(QStringLiteral("naveth.account.access_expires_at")) &&
               !s.contains(QStringLiteral("naveth.account.config_cache"));
    }

    Preferences prefs;
    ManualClock clock;
    FakeBackend fake;
    DevBackend &backend = fake.dev();
    QString coreState = QStringLiteral("connected");
    bool coreFails = false;
    QList<std::pair<bool, QString>> overlays;
    std::unique_ptr<AccountProvider> provider;
    // The data operations on `provider`, made and dropped with it.
    std::unique_ptr<AccountData> data;
    std::unique_ptr<QSignalSpy> spy;
};
