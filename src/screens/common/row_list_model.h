#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqml.h>

// A list a page shows, one map per row with a role per key. Setting new rows with the same keys in
// the same order tells the view only which rows changed (and in which roles), so an unchanged row
// keeps its delegate as it is; any other list replaces the whole content.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // `roles` name the keys a row may have; `key`, one of them, tells one row from another (empty:
    // rows are told apart by their place).
    RowListModel(QByteArrayList roles, QByteArray key, QObject *parent = nullptr);

    int count() const { return int(rows_.size()); }
    const QList<QVariantMap> &rows() const { return rows_; }
    void setRows(QList<QVariantMap> rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    bool sameKeys(const QList<QVariantMap> &rows) const;

    QByteArrayList roles_;
    // The same names as map keys, converted once: data() runs for every delegate binding.
    QStringList keys_;
    QString key_;
    QList<QVariantMap> rows_;
};
