/*
 * Holds the interface language choice in memory and mirrors it to the preferences. Loading and
 * setting both cut a tag down to its lowercase language part, so the field has the same form
 * either way. Setting notifies before it stores, and resolving turns the choice, or the system's
 * list when there is none, into a supported language.
 */
#include "services/preferences/locale_provider.h"

#include "platform/preferences.h"

#include <QDebug>

namespace {

const QString localeKey = QStringLiteral("locale");

// The language subtag of a tag: "ru-RU" and "ru_RU" both store "ru".
QString languageSubtag(const QString &tag)
{
    // Stops at the first separator of whichever kind: "zh_CN.UTF-8" ends at index 2 and gives
    // "zh".
    qsizetype end = 0;
    while (end < tag.size() && tag[end] != u'-' && tag[end] != u'_' && tag[end] != u'.' && tag[end] != u'@')
        ++end;
    return tag.left(end).toLower();
}

} // namespace

LocaleProvider::LocaleProvider(Preferences &preferences, QObject *parent)
    : QObject(parent), preferences_(preferences)
{
    // Read before the first frame, so the window opens in the chosen language.
    try {
        if (auto stored = preferences_.getString(localeKey); stored && !stored->isEmpty())
            locale_ = languageSubtag(*stored);
    } catch (const PreferencesTypeError &) {
    }
}

bool LocaleProvider::setLocale(std::optional<QString> locale)
{
    if (locale) {
        *locale = languageSubtag(*locale);
        // A tag with nothing before its separator, such as "-RU", leaves no code and counts as
        // following the system.
        if (locale->isEmpty()) locale.reset();
    }
    locale_ = locale;
    emit changed();
    // Following the system is stored as a missing key, which the constructor reads back as no
    // choice. A refused write still leaves the new choice in force for the life of this object.
    const bool stored =
        locale_ ? preferences_.setString(localeKey, *locale_) : preferences_.remove(localeKey);
    if (!stored) qDebug() << "[locale] could not store the interface language";
    return stored;
}

bool LocaleProvider::setLocaleCode(const QString &code)
{
    return setLocale(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

QString LocaleProvider::displayName(const std::optional<QString> &locale)
{
    if (!locale) return QStringLiteral("System");
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("en"), QStringLiteral("English")}, {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("zh"), QStringLiteral("中文")},    {QStringLiteral("fa"), QStringLiteral("فارسی")},
        {QStringLiteral("kk"), QStringLiteral("Қазақша")},
    };
    for (const auto &[code, name] : names) {
        if (code == *locale) return name;
    }
    return *locale;
}

QString LocaleProvider::displayNameOf(const QString &code) const
{
    return displayName(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

QStringList LocaleProvider::languages()
{
    QStringList codes;
    for (l10n::Language language : l10n::supportedLanguages())
        codes << l10n::languageCode(language);
    return codes;
}

l10n::Language LocaleProvider::resolve(const std::optional<QString> &chosen,
                                       const QStringList &systemPreferred)
{
    if (chosen) return l10n::languageOfTag(*chosen).value_or(l10n::Language::En);
    return l10n::resolveLanguage(QStringView(), systemPreferred);
}

l10n::Language LocaleProvider::resolvedLanguage(const QStringList &systemPreferred) const
{
    return resolve(locale_, systemPreferred);
}
