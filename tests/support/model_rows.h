#pragma once

#include <QAbstractItemModel>
#include <QVariantList>
#include <QVariantMap>

// A list model's rows as maps of role name to value, read through rowCount() and data().
inline QVariantList modelRows(const QAbstractItemModel &model)
{
    const QHash<int, QByteArray> roles = model.roleNames();
    QVariantList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QVariantMap map;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            const QVariant value = model.data(model.index(row, 0), it.key());
            if (value.isValid()) map.insert(QString::fromLatin1(it.value()), value);
        }
        rows.append(map);
    }
    return rows;
}
