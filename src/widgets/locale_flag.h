#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqml.h>

class QPainter;

// The small flag beside an interface language, drawn from simple shapes; any code without a flag gets
// a slate box with its first two letters. The height is 0.7 times the width; corners are rounded.
class LocaleFlag : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString languageCode READ languageCode WRITE setLanguageCode NOTIFY languageCodeChanged)
public:
    explicit LocaleFlag(QQuickItem *parent = nullptr);

    QString languageCode() const { return languageCode_; }
    void setLanguageCode(const QString &code);

    void paint(QPainter *painter) override;
    // Paints the flag of `code` into `rect`, clipped to corners of radius 3.
    static void paintFlag(QPainter &painter, const QRectF &rect, const QString &code);
    // The letters of the fallback box: the first two upper-cased, "?" for an empty code.
    static QString fallbackLetters(const QString &code);

signals:
    void languageCodeChanged();

private:
    QString languageCode_;
};
