#pragma once

#include "l10n/app_localizations.h"
#include "widgets/strings_object.h"

#include <QObject>

// The catalogue every screen writes its texts in: the application's current one, or
// English where no application runs (view-model tests).
inline AppLocalizations screenCatalogue()
{
    const StringsObject *strings = StringsObject::current();
    return strings ? strings->catalogue() : AppLocalizations(l10n::Language::En);
}

// Runs `onChange` whenever the interface language changes.
template <typename Receiver, typename Slot> void followCatalogue(Receiver *receiver, Slot onChange)
{
    if (StringsObject *strings = StringsObject::current())
        QObject::connect(strings, &AppLocalizationsQml::changed, receiver, onChange);
}
