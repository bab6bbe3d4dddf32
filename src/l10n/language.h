#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace l10n {

// The interface languages, in the order in which a language code is matched.
enum class Language : quint8 { En, Fa, Kk, Ru, Zh };

inline constexpr int languageCount = 5;

// The canonical locale name of a language: its two-letter code.
QString languageCode(Language language);

// The language that a locale tag ("ru-KZ", "zh_Hant_TW", "fa") names by its language subtag alone;
// country, script and encoding parts are ignored.
std::optional<Language> languageOfTag(QStringView localeTag);
std::optional<Language> languageOfLocale(const QLocale &locale);

bool isSupported(const QLocale &locale);

// The supported languages in the order the application frame lists them: en, ru, zh, fa, kk.
QList<Language> supportedLanguages();

Qt::LayoutDirection textDirection(Language language);

// The interface language: the user's choice when it names a supported language, else the first of the
// system's preferred languages that is supported, else English.
Language resolveLanguage(QStringView chosenTag, const QStringList &preferredTags);

// Thrown by a direct lookup of a language the catalogue does not have.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const QString &localeText);
};

// The language of the tag, or UnsupportedLocaleError.
Language requireLanguage(QStringView localeTag);
Language requireLanguage(const QLocale &locale);

} // namespace l10n
