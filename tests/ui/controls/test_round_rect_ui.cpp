// RoundRect against the Rectangle it stands in for: the same shape drawn by both, side by side in one
// window, must match pixel for pixel but for the blending along the edges.
#include "app/qml_modules.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class TestRoundRectUi : public QObject {
    Q_OBJECT

private slots:
    void drawsWhatARoundedRectangleDraws_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("border");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("edge");
        QTest::newRow("card") << QSize(300, 120) << 14.0 << 1.0 << "#ffffff" << "#c4c7c5";
        QTest::newRow("banner, no border") << QSize(300, 60) << 14.0 << 0.0 << "#8ab4f8" << "transparent";
        QTest::newRow("power button") << QSize(148, 148) << 74.0 << 3.0 << "#ffffff" << "#1ed760";
        QTest::newRow("outline only") << QSize(300, 44) << 12.0 << 1.0 << "transparent" << "#991ed760";
        QTest::newRow("thick border") << QSize(200, 100) << 8.0 << 6.0 << "#fef7e0" << "#b06000";
        QTest::newRow("radius past half the height") << QSize(200, 40) << 40.0 << 0.0 << "#e8f5e9" << "transparent";
        QTest::newRow("square corners") << QSize(120, 80) << 0.0 << 2.0 << "#ffffff" << "#202124";
        QTest::newRow("translucent glow") << QSize(168, 168) << 84.0 << 0.0 << "#4d1ed760" << "transparent";
    }

    void drawsWhatARoundedRectangleDraws()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, radius);
        QFETCH(qreal, border);
        QFETCH(QString, fill);
        QFETCH(QString, edge);

        QQmlEngine engine;
        engine.addImportPath(QString::fromLatin1(navethQmlImportPath));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
import QtQuick
import Naveth.Widgets
Window {
    property size shape
    property real r
    property real b
    property color fill
    property color edge
    width: shape.width * 2 + 30; height: shape.height + 20; color: "#203040"; visible: true
    Rectangle {
        x: 10; y: 10; width: shape.width; height: shape.height
        radius: r; color: fill; border.width: b; border.color: edge
    }
    RoundRect {
        x: shape.width + 20; y: 10; width: shape.width; height: shape.height
        radius: r; color: fill; borderWidth: b; borderColor: edge
    }
}
)").toUtf8(), QUrl());
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{"shape", QSizeF(size)}, {"r", radius}, {"b", border}, {"fill", fill}, {"edge", edge}}));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage image = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
        const qreal dpr = image.devicePixelRatio();
        const int w = qRound(size.width() * dpr), h = qRound(size.height() * dpr);
        const QPoint left(qRound(10 * dpr), qRound(10 * dpr));
        const QPoint right(qRound((size.width() + 20) * dpr), left.y());

        // Beyond the edges' blending every pixel is the same, and along them the two stay close: the
        // arcs are polygons of their own on each side. A missing or misplaced border or fill differs
        // by far more, over a whole edge.
        int worst = 0;
        qint64 total = 0;
        for (int y = -2; y < h + 2; ++y) {
            for (int x = -2; x < w + 2; ++x) {
                const QColor a = image.pixelColor(left + QPoint(x, y));
                const QColor b = image.pixelColor(right + QPoint(x, y));
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())});
                worst = std::max(worst, d);
                total += d;
            }
        }
        const double perEdgePixel = double(total) / (2 * (w + h));
        QVERIFY2(worst <= 48, qPrintable(QStringLiteral("worst difference %1").arg(worst)));
        QVERIFY2(perEdgePixel <= 30, qPrintable(QStringLiteral("difference per edge pixel %1").arg(perEdgePixel)));
        // The middle is the fill over the window, the outside corner the window.
        QCOMPARE(image.pixelColor(right + QPoint(w / 2, h / 2)), image.pixelColor(left + QPoint(w / 2, h / 2)));
        if (radius >= 4) QCOMPARE(image.pixelColor(right + QPoint(1, 1)), QColor("#203040"));
    }
};

QTEST_MAIN(TestRoundRectUi)
#include "test_round_rect_ui.moc"
