// The location choice and the lookup of a server in the cached location tree.
#include "account_provider.h"

#include "account_keys.h"
#include "location_selection.h"
#include "storage_error.h"

#include "platform/preferences.h"

// ---- location choice

QCoro::Task<> AccountProvider::setLocationSelection(LocationSelection selection)
{
    // The choice takes effect in memory first, whatever the store answers below.
    locationSelection_ = std::move(selection);
    Preferences &prefs = preferences_;
    const bool stored =
        location_selection::isAutomatic(locationSelection_)
            ? prefs.remove(account_keys::locationSelection)
            : prefs.setString(account_keys::locationSelection,
                              QString::fromStdString(location_selection::toJson(locationSelection_).dump()));
    // The tag belongs to the document of the previous choice.
    configEtag_.reset();
    // With the old tag the back end could answer "unchanged", and the document for the previous
    // choice would stay.
    prefs.remove(account_keys::configEtag);
    emit changed();
    // Signed out, no fetch starts; the choice is used by the next refreshConfig.
    if (session_) detach([this]() -> QCoro::Task<> { co_await refreshConfig(); });
    // Reported only after the signal and the fetch, so a failed save does not hold them back.
    if (!stored) throw StorageError(QStringLiteral("could not store the location choice"));
    co_return;
}

// Compares hosts one by one through country, city and server; the first exact match wins.
std::optional<AccountProvider::LocationPath>
AccountProvider::lookupLocationPathByHost(const QString &host) const
{
    if (!locations_) return std::nullopt;
    for (const LocationCountry &country : *locations_) {
        for (const LocationCity &city : country.cities) {
            for (const LocationServer &server : city.servers) {
                if (server.host == host) return LocationPath{city, country, server};
            }
        }
    }
    return std::nullopt;
}
