#pragma once

#include "l10n/app_localizations_qml.h"

#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

// The message catalogue for QML, as the singleton `Strings`, in the resolved interface language.
class StringsObject : public AppLocalizationsQml {
    Q_OBJECT
    QML_NAMED_ELEMENT(Strings)
    QML_SINGLETON
public:
    // Not default-constructible, so that QML takes the instance from create().
    explicit StringsObject(QObject *parent);
    ~StringsObject() override;

    // The name of a country code in the current language (the code itself when the catalogue has none).
    Q_INVOKABLE QString countryName(const QString &code) const;
    // Whether the catalogue names the country (and a flag image is bundled for it).
    Q_INVOKABLE bool isKnownCountry(const QString &code) const;

    static StringsObject *create(QQmlEngine *, QJSEngine *);
    static StringsObject *current();
};
