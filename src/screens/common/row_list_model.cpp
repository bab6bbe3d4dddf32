/*
 * Serves a list of maps to a view, translating role numbers into map keys. setRows() asks
 * sameKeys() whether the new list matches the old one place by place, then either resets the model
 * or updates the rows that differ. roles_ and keys_ run in parallel, so one index serves both.
 */
#include "screens/common/row_list_model.h"

namespace {

constexpr int firstRole = Qt::UserRole + 1;

} // namespace

RowListModel::RowListModel(QByteArrayList roles, QByteArray key, QObject *parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), key_(QString::fromLatin1(key))
{
    for (const QByteArray &role : std::as_const(roles_))
        keys_.append(QString::fromLatin1(role));
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    const int column = role - firstRole;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || column < 0 || column >= roles_.size())
        return {};
    return rows_.at(index.row()).value(keys_.at(column));
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(firstRole + i, roles_.at(i));
    return names;
}

bool RowListModel::sameKeys(const QList<QVariantMap> &rows) const
{
    if (rows.size() != rows_.size()) return false;
    // Without a key, equal length is enough for an update in place.
    if (key_.isEmpty()) return true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).value(key_) != rows_.at(i).value(key_)) return false;
    }
    return true;
}

void RowListModel::setRows(QList<QVariantMap> rows)
{
    if (!sameKeys(rows)) {
        // Compared before the move below replaces rows_.
        const bool counted = rows.size() != rows_.size();
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        if (counted) emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QList<int> changed;
        for (int r = 0; r < roles_.size(); ++r) {
            const QString &name = keys_.at(r);
            if (rows.at(i).value(name) != rows_.at(i).value(name)) changed.append(firstRole + r);
        }
        // A row that differs only in keys outside the roles counts as unchanged, and its old map
        // stays.
        if (changed.isEmpty()) continue;
        // Stored before dataChanged, because views read data() again in response.
        rows_[i] = std::move(rows[i]);
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, changed);
    }
}
