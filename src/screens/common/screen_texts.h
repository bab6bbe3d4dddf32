#pragma once

#include "l10n/app_localizations.h"
#include "services/http/backend_error.h"
#include "services/http/failure_code.h"
#include "util/shown_text.h"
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

// `text` as a line or a label shows it: whole up to kShownTextLength characters, else the first ones and
// "…" (util/shown_text.h).
inline QString shownText(const QString &text)
{
    return shownText(text, kShownTextLength);
}

// A sentence of the catalogue built around an outside text, `around(part)`, as a line shows it whole:
// `part` is cut so that the sentence keeps its own words and stays within kShownTextLength; a cut of
// the sentence would take them off.
template <typename Around> QString shownAround(const QString &part, Around around)
{
    QString sentence = around(part);
    if (sentence.size() <= kShownTextLength && shownText(sentence) == sentence) return sentence;
    // The cut adds "…" and the closers of what the kept part leaves open: shorter until it fits.
    qsizetype limit = kShownTextLength - around(QString()).size() - 1;
    while (limit > 0) {
        sentence = around(shownText(part, limit));
        if (sentence.size() <= kShownTextLength) break;
        limit -= sentence.size() - kShownTextLength;
    }
    return limit > 0 ? sentence : around(QString(u'\u2026'));
}

// "Version {version} available" for `version`, however long.
inline QString updateTitle(const QString &version, const AppLocalizations &texts)
{
    return shownAround(version, [&](const QString &v) { return texts.updateAvailableTitle(u'v' + v); });
}

// The message for a code of failureCode(), or "" for any other code.
inline QString failureText(const QString &code, const AppLocalizations &texts)
{
    if (code == u"network_error") return texts.errNetworkError();
    if (code == u"server_error") return texts.errServerError();
    if (code == u"unexpected_error") return texts.errUnexpectedError();
    return {};
}

// What a page that could not load its data says: the server cannot be reached, the server failed
// (an error status or a reply that cannot be read), or anything else.
inline QString loadFailureText(std::exception_ptr failure, const AppLocalizations &texts)
{
    return failureText(failureCode(failure, WrongShape::ServerError), texts);
}
