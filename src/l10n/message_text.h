#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <initializer_list>

namespace l10n {

// Joins the fixed pieces and the argument texts of a message in one pass: an argument is copied as it
// is, so "%1" or "{0}" inside it stays literal.
QString joinPieces(std::initializer_list<QStringView> pieces);

// Integers in plain ASCII digits whatever the language.
inline QString argumentText(int value)
{
    return QString::number(value);
}

inline QString argumentText(qint64 value)
{
    return QString::number(value);
}

inline QStringView argumentText(const QString &value)
{
    return value;
}

// "Any value" arguments: their ordinary text form.
inline QString argumentText(const QVariant &value)
{
    return value.toString();
}

} // namespace l10n
