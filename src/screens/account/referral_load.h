#pragma once

#include "screens/common/latest_load.h"
#include "services/account/account_data.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The referral pages' one load: begins a load on `load`, lets the page tell its bindings (`begun`),
// fetches the account's referral record (absent on any failure or without `data`) and, only while
// this is still the page's newest load, ends it and hands the record to `show`.
QCoro::Task<> loadReferrals(LatestLoad &load, QPointer<AccountData> data, std::function<void()> begun,
                            std::function<void(std::optional<ReferralsInfo>)> show);
