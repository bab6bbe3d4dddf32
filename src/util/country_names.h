#pragma once

#include <QString>
#include <QStringList>

class AppLocalizations;

// The name of an ISO 3166 alpha-2 code (any letter case) in the catalogue's language; a code the
// catalogue does not name comes back upper-cased.
QString countryDisplayName(const QString &code, const AppLocalizations &localizations);

// The codes the catalogue names, upper case, in alphabetical order.
const QStringList &knownCountryCodes();
