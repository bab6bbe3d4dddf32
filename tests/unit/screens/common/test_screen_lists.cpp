// The pieces the list pages share: a list model that tells its view which rows changed, and the
// loading state that lets only the newest of overlapping loads show its answer.
#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Rows = QList<QVariantMap>;

QVariantMap device(const QString &id, const QString &title)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
}

} // namespace

class TestScreenLists : public QObject {
    Q_OBJECT
private slots:
    void rowsReadByRole()
    {
        RowListModel model({"id", "title"}, "id");
        model.setRows({device("a", "Laptop"), device("b", "Phone")});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.count(), 2);
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.size(), 2);
        const int title = roles.key("title");
        QCOMPARE(model.data(model.index(1), title).toString(), QStringLiteral("Phone"));
        QVERIFY(!model.data(model.index(1), Qt::DisplayRole).isValid());
        QVERIFY(!model.data(model.index(2), title).isValid());
    }

    void changeNotices_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<Rows>("next");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QList<int>>("changedRows");
        QTest::addColumn<bool>("countChanged");

        QTest::newRow("the same rows: nothing")
            << QByteArray("id") << Rows{device("a", "Laptop"), device("b", "Phone"), device("c", "Tablet")}
            << false << QList<int>{} << false;
        QTest::newRow("one row's title: that row only")
            << QByteArray("id") << Rows{device("a", "Laptop"), device("b", "Work phone"), device("c", "Tablet")}
            << false << QList<int>{1} << false;
        QTest::newRow("two rows changed: each once")
            << QByteArray("id") << Rows{device("a", "Desk"), device("b", "Phone"), device("c", "Pad")}
            << false << QList<int>{0, 2} << false;
        QTest::newRow("another row in a place: a new list")
            << QByteArray("id") << Rows{device("a", "Laptop"), device("x", "Phone"), device("c", "Tablet")}
            << true << QList<int>{} << false;
        QTest::newRow("a row fewer: a new list")
            << QByteArray("id") << Rows{device("a", "Laptop"), device("c", "Tablet")} << true << QList<int>{}
            << true;
        QTest::newRow("rows told by place: a changed row only")
            << QByteArray() << Rows{device("a", "Laptop"), device("x", "Phone"), device("c", "Tablet")}
            << false << QList<int>{1} << false;
    }
    void changeNotices()
    {
        QFETCH(QByteArray, key);
        QFETCH(Rows, next);
        QFETCH(bool, reset);
        QFETCH(QList<int>, changedRows);
        QFETCH(bool, countChanged);

        RowListModel model({"id", "title"}, key);
        model.setRows({device("a", "Laptop"), device("b", "Phone"), device("c", "Tablet")});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &RowListModel::countChanged);

        model.setRows(next);

        QCOMPARE(resets.size(), reset ? 1 : 0);
        QCOMPARE(counts.size(), countChanged ? 1 : 0);
        QList<int> changed;
        for (const QList<QVariant> &change : std::as_const(changes)) {
            const auto from = change.at(0).value<QModelIndex>();
            const auto to = change.at(1).value<QModelIndex>();
            QCOMPARE(from.row(), to.row());
            changed.append(from.row());
        }
        QCOMPARE(changed, changedRows);
        // Only the roles that differ are named.
        if (!changes.isEmpty() && key == "id") {
            const auto roles = changes.first().at(2).value<QList<int>>();
            QCOMPARE(roles, QList<int>{model.roleNames().key("title")});
        }
        QCOMPARE(model.rows(), next);
    }

    void onlyTheNewestLoadIsCurrent()
    {
        auto owner = std::make_unique<QObject>();
        LatestLoad load(owner.get());
        QVERIFY(!load.loading());
        const LatestLoad::Ticket first = load.begin();
        QVERIFY(load.loading());
        QVERIFY(first.current());
        const LatestLoad::Ticket second = load.begin();
        QVERIFY(!first.current()); // its answer is dropped
        QVERIFY(second.current());
        QCOMPARE(load.started(), quint64(2));
        load.end();
        QVERIFY(!load.loading());

        const LatestLoad::Ticket last = load.begin();
        owner.reset(); // the page went away while the load ran
        QVERIFY(!last.current());
    }

    void loadingAtFirst()
    {
        QObject owner;
        QVERIFY(LatestLoad(&owner, true).loading());
    }
};

QTEST_GUILESS_MAIN(TestScreenLists)
#include "test_screen_lists.moc"
