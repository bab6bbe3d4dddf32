#pragma once

#include "l10n/language.h"

#include <QObject>
#include <QStringList>

#include <optional>

class Preferences;

// The interface language the user chose, as a bare language code stored under "locale", or none to
// follow the system.
class LocaleProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ localeCode NOTIFY changed)
    Q_PROPERTY(QString currentDisplayName READ currentDisplayName NOTIFY changed)
    Q_PROPERTY(QStringList languages READ languages CONSTANT)
public:
    explicit LocaleProvider(Preferences &preferences, QObject *parent = nullptr);

    const std::optional<QString> &locale() const { return locale_; }
    QString localeCode() const { return locale_.value_or(QString()); }

    // Notifies, then stores; "" follows the system. False when the choice could not be stored.
    bool setLocale(std::optional<QString> locale);
    Q_INVOKABLE bool setLocaleCode(const QString &code);

    // "System" for none, the language's own name for the five, else the code itself.
    static QString displayName(const std::optional<QString> &locale);
    Q_INVOKABLE QString displayNameOf(const QString &code) const;
    QString currentDisplayName() const { return displayName(locale_); }
    // The interface languages in picker order.
    static QStringList languages();

    // The language the interface shows: the chosen one (English when it is not one of the five), else
    // the first of the system's preferred languages that is one of the five, else English.
    static l10n::Language resolve(const std::optional<QString> &chosen, const QStringList &systemPreferred);
    l10n::Language resolvedLanguage(const QStringList &systemPreferred) const;

signals:
    void changed();

private:
    Preferences &preferences_;
    std::optional<QString> locale_;
};
