/*
 * Maps two-letter country codes to the catalogue methods that return their names. One constant
 * table serves both functions: the lookup searches it by halves and calls the method it finds on
 * the caller's catalogue, and the code list is copied from it in table order. No name is stored,
 * so the language is that of the catalogue passed in with each call.
 */
#include "util/country_names.h"

#include "l10n/app_localizations.h"

#include <algorithm>
#include <array>

namespace {

// The code is two letters and a closing NUL, which lets it be compared and converted as a C
// string. The name is a pointer to a const method, called later on whichever catalogue is at hand.
// A new entry has to go in at its place by code: out of order, the search could miss it or its
// neighbours, and the code list would lose its alphabetical order.
struct CountryEntry {
    char code[3];
    QString (AppLocalizations::*name)() const;
};

// Sorted by code, for a binary search.
constexpr std::array countries{
    CountryEntry{"AE", &AppLocalizations::countryAE}, CountryEntry{"AM", &AppLocalizations::countryAM},
    CountryEntry{"AR", &AppLocalizations::countryAR}, CountryEntry{"AT", &AppLocalizations::countryAT},
    CountryEntry{"AU", &AppLocalizations::countryAU}, CountryEntry{"AZ", &AppLocalizations::countryAZ},
    CountryEntry{"BE", &AppLocalizations::countryBE}, CountryEntry{"BG", &AppLocalizations::countryBG},
    CountryEntry{"BR", &AppLocalizations::countryBR}, CountryEntry{"BY", &AppLocalizations::countryBY},
    CountryEntry{"CA", &AppLocalizations::countryCA}, CountryEntry{"CH", &AppLocalizations::countryCH},
    CountryEntry{"CL", &AppLocalizations::countryCL}, CountryEntry{"CO", &AppLocalizations::countryCO},
    CountryEntry{"CZ", &AppLocalizations::countryCZ}, CountryEntry{"DE", &AppLocalizations::countryDE},
    CountryEntry{"DK", &AppLocalizations::countryDK}, CountryEntry{"EE", &AppLocalizations::countryEE},
    CountryEntry{"EG", &AppLocalizations::countryEG}, CountryEntry{"ES", &AppLocalizations::countryES},
    CountryEntry{"FI", &AppLocalizations::countryFI}, CountryEntry{"FR", &AppLocalizations::countryFR},
    CountryEntry{"GB", &AppLocalizations::countryGB}, CountryEntry{"GE", &AppLocalizations::countryGE},
    CountryEntry{"GR", &AppLocalizations::countryGR}, CountryEntry{"HK", &AppLocalizations::countryHK},
    CountryEntry{"HR", &AppLocalizations::countryHR}, CountryEntry{"HU", &AppLocalizations::countryHU},
    CountryEntry{"ID", &AppLocalizations::countryID}, CountryEntry{"IE", &AppLocalizations::countryIE},
    CountryEntry{"IL", &AppLocalizations::countryIL}, CountryEntry{"IN", &AppLocalizations::countryIN},
    CountryEntry{"IR", &AppLocalizations::countryIR}, CountryEntry{"IT", &AppLocalizations::countryIT},
    CountryEntry{"JP", &AppLocalizations::countryJP}, CountryEntry{"KR", &AppLocalizations::countryKR},
    CountryEntry{"KZ", &AppLocalizations::countryKZ}, CountryEntry{"LT", &AppLocalizations::countryLT},
    CountryEntry{"LU", &AppLocalizations::countryLU}, CountryEntry{"LV", &AppLocalizations::countryLV},
    CountryEntry{"MD", &AppLocalizations::countryMD}, CountryEntry{"MX", &AppLocalizations::countryMX},
    CountryEntry{"MY", &AppLocalizations::countryMY}, CountryEntry{"NL", &AppLocalizations::countryNL},
    CountryEntry{"NO", &AppLocalizations::countryNO}, CountryEntry{"NZ", &AppLocalizations::countryNZ},
    CountryEntry{"PH", &AppLocalizations::countryPH}, CountryEntry{"PL", &AppLocalizations::countryPL},
    CountryEntry{"PT", &AppLocalizations::countryPT}, CountryEntry{"RO", &AppLocalizations::countryRO},
    CountryEntry{"RS", &AppLocalizations::countryRS}, CountryEntry{"RU", &AppLocalizations::countryRU},
    CountryEntry{"SA", &AppLocalizations::countrySA}, CountryEntry{"SE", &AppLocalizations::countrySE},
    CountryEntry{"SG", &AppLocalizations::countrySG}, CountryEntry{"SI", &AppLocalizations::countrySI},
    CountryEntry{"SK", &AppLocalizations::countrySK}, CountryEntry{"TH", &AppLocalizations::countryTH},
    CountryEntry{"TR", &AppLocalizations::countryTR}, CountryEntry{"TW", &AppLocalizations::countryTW},
    CountryEntry{"UA", &AppLocalizations::countryUA}, CountryEntry{"US", &AppLocalizations::countryUS},
    CountryEntry{"VN", &AppLocalizations::countryVN}, CountryEntry{"ZA", &AppLocalizations::countryZA},
};

} // namespace

QString countryDisplayName(const QString &code, const AppLocalizations &localizations)
{
    const QString upper = code.toUpper();
    // The length is checked after upper-casing, which can change it. An empty code, or a longer
    // one such as "deu", skips the search and comes back as "" or "DEU".
    if (upper.size() == 2) {
        const QByteArray key = upper.toLatin1();
        // Finds the first entry whose code is not less than the key; the comparison is true while
        // the entry's code sorts before it. "de" becomes "DE" and lands on its own entry, while
        // "UK" sorts after "UA" and lands on "US".
        auto it = std::lower_bound(
            countries.begin(), countries.end(), key,
            [](const CountryEntry &e, const QByteArray &k) { return k.compare(e.code) > 0; });
        // The end check must come first, as a key such as "ZZ" sorts past the last entry. The
        // equality check then turns down a mere neighbour, so "UK" is returned as it is and not
        // named as "US".
        if (it != countries.end() && key == it->code) return (localizations.*(it->name))();
    }
    return upper;
}

const QStringList &knownCountryCodes()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid and later calls cost nothing.
    static const QStringList codes = [] {
        QStringList list;
        for (const auto &entry : countries)
            list << QString::fromLatin1(entry.code);
        return list;
    }();
    return codes;
}
