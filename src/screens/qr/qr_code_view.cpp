/*
 * Paints a text as a black-on-white QR code, centred in the item. setText() encodes once and keeps
 * the matrix, so a repaint only draws it; an empty or unencodable text leaves a plain white area.
 */
#include "screens/qr/qr_code_view.h"

#include <QPainter>

QrCodeView::QrCodeView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeView::setText(const QString &text)
{
    if (text == text_) return;
    text_ = text;
    matrix_ = text.isEmpty() ? std::nullopt : QrCodeMatrix::encode(text);
    emit textChanged();
    update();
}

void QrCodeView::setMargin(qreal margin)
{
    if (qFuzzyCompare(margin, margin_)) return;
    margin_ = margin;
    emit marginChanged();
    update();
}

void QrCodeView::paint(QPainter *painter)
{
    painter->fillRect(boundingRect(), Qt::white);
    if (!matrix_) return;
    // The code is square and fits the shorter side: a 200x100 item with margin 10 gives side 80,
    // left 60 and top 10.
    const qreal side = qMin(width(), height()) - 2 * margin_;
    if (side <= 0) return;
    const int n = matrix_->size();
    const qreal module = side / n;
    const qreal left = (width() - side) / 2;
    const qreal top = (height() - side) / 2;
    // Whole-pixel edges, so that neighbouring modules leave no seams.
    const auto edge = [module](qreal origin, int index) { return qRound(origin + index * module); };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (!matrix_->dark(x, y)) continue;
            // Sizes come from the next module's edge, so they vary by a pixel: with side 80, n 21
            // and left 60, the edges 60, 64, 68, 71 give widths 4, 4, 3.
            const int x0 = edge(left, x), y0 = edge(top, y);
            painter->fillRect(x0, y0, edge(left, x + 1) - x0, edge(top, y + 1) - y0, Qt::black);
        }
    }
}
