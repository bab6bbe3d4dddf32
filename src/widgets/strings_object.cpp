/*
 * Hands QML and C++ one shared strings object: the first instance built registers itself, and
 * create() reuses it or builds one parented to the application.
 */
#include "widgets/strings_object.h"

#include "util/country_names.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace {
StringsObject *current_ = nullptr;
}

StringsObject::StringsObject(QObject *parent) : AppLocalizationsQml(parent)
{
    if (!current_) current_ = this;
}

StringsObject::~StringsObject()
{
    if (current_ == this) current_ = nullptr;
}

QString StringsObject::countryName(const QString &code) const
{
    return countryDisplayName(code, catalogue());
}

bool StringsObject::isKnownCountry(const QString &code) const
{
    // Upper-cased first, so "de" matches if the list holds "DE"; countryName() passes the code on
    // unchanged.
    return knownCountryCodes().contains(code.toUpper());
}

StringsObject *StringsObject::current()
{
    return current_;
}

StringsObject *StringsObject::create(QQmlEngine *, QJSEngine *)
{
    StringsObject *strings = current_ ? current_ : new StringsObject(qApp);
    QJSEngine::setObjectOwnership(strings, QJSEngine::CppOwnership);
    return strings;
}
