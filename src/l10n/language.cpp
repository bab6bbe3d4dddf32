/*
 * Turns locale tags and QLocale values into one of the interface languages. Both kinds of lookup
 * end in one match against the code table and give nothing when no code fits. The functions built
 * on them decide what that absence means: resolveLanguage moves on to the next candidate, while
 * requireLanguage throws.
 */
#include "l10n/language.h"

#include <array>

namespace l10n {

namespace {

constexpr std::array<Language, languageCount> matchOrder{Language::En, Language::Fa, Language::Kk,
                                                         Language::Ru, Language::Zh};
// Indexed by the enum's value, so the order must stay that of Language: int(Language::Kk) is 2 and
// picks u"kk".
constexpr std::array<const char16_t *, languageCount> codes{u"en", u"fa", u"kk", u"ru", u"zh"};

std::optional<Language> languageOfCode(QStringView code)
{
    // The whole code must match, in either case: "RU" gives Ru, while "rus" or an empty code gives
    // nothing.
    for (Language language : matchOrder) {
        if (code.compare(QStringView(codes[int(language)]), Qt::CaseInsensitive) == 0) return language;
    }
    return std::nullopt;
}

} // namespace

QString languageCode(Language language)
{
    return QString::fromUtf16(codes[int(language)]);
}

std::optional<Language> languageOfTag(QStringView localeTag)
{
    // The language subtag ends at the first separator of BCP 47 ("-") or POSIX ("_", ".", "@") form.
    qsizetype end = 0;
    // For "zh_Hant_TW" the scan stops at 2 and leaves "zh"; a tag with no separator is used whole.
    while (end < localeTag.size() && localeTag[end] != u'-' && localeTag[end] != u'_' &&
           localeTag[end] != u'.' && localeTag[end] != u'@')
        ++end;
    return languageOfCode(localeTag.first(end));
}

std::optional<Language> languageOfLocale(const QLocale &locale)
{
    return languageOfCode(QLocale::languageToCode(locale.language()));
}

bool isSupported(const QLocale &locale)
{
    return languageOfLocale(locale).has_value();
}

QList<Language> supportedLanguages()
{
    return {Language::En, Language::Ru, Language::Zh, Language::Fa, Language::Kk};
}

Qt::LayoutDirection textDirection(Language language)
{
    return language == Language::Fa ? Qt::RightToLeft : Qt::LeftToRight;
}

Language resolveLanguage(QStringView chosenTag, const QStringList &preferredTags)
{
    // An empty or unsupported choice falls through: "de" with preferred "fr-FR", "kk-KZ" gives Kk.
    if (auto chosen = languageOfTag(chosenTag)) return *chosen;
    for (const QString &tag : preferredTags) {
        if (auto preferred = languageOfTag(tag)) return *preferred;
    }
    // Relies on English standing first in supportedLanguages().
    return supportedLanguages().first();
}

UnsupportedLocaleError::UnsupportedLocaleError(const QString &localeText)
    : std::runtime_error(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is "
                         "likely an issue with the localizations generation tool. Please report the "
                         "problem together with a reproducible sample and the configuration of the "
                         "catalogue generator.")
              .arg(localeText)
              .toStdString())
{}

Language requireLanguage(QStringView localeTag)
{
    if (auto language = languageOfTag(localeTag)) return *language;
    throw UnsupportedLocaleError(localeTag.toString());
}

Language requireLanguage(const QLocale &locale)
{
    if (auto language = languageOfLocale(locale)) return *language;
    throw UnsupportedLocaleError(locale.name());
}

} // namespace l10n
