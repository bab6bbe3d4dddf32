#pragma once

#include "runtime_brand.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class AccountProvider;
class BrandService;
class Preferences;

// The brand in force: the built-in default, the cached one from the last run, or the account's as
// fetched while signed in. A sign-out (a session that ended) returns to the default and forgets the
// cache.
class BrandProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)

public:
    // The cached brand is kept in `preferences`.
    explicit BrandProvider(Preferences &preferences, QObject *parent = nullptr);
    ~BrandProvider() override;

    const RuntimeBrand &brand() const { return brand_; }
    QString name() const { return brand_.name; }
    QColor accent() const { return brand_.accentColor(); }

    // Acts at its first call only: the cached brand, if any, replaces the default.
    QCoro::Task<> hydrate();
    // Called at creation and at every notification of the account provider.
    void attachAccount(AccountProvider *account);
    // Never fails; one at a time, and a call while one runs is dropped.
    QCoro::Task<> refresh();

    static constexpr auto kCacheKey = "runtime_brand_json";

signals:
    void changed();

private:
    void clearCache();
    void writeCache();

    Preferences &preferences_;
    QPointer<AccountProvider> account_;
    std::shared_ptr<BrandService> service_;
    RuntimeBrand brand_;
    bool hydrated_ = false;
    bool refreshing_ = false;
    // The last attached account had a session.
    bool signedIn_ = false;
};
