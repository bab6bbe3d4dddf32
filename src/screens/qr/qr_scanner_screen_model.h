#pragma once

#include "screens/qr/qr_scan.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

// The scanner page's choice: the first scanned text that its mode accepts closes the page, once.
class QrScannerScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool handled READ handled NOTIFY handledChanged)
public:
    explicit QrScannerScreenModel(QObject *parent = nullptr);

    int mode() const { return int(mode_); }
    void setMode(int mode);
    bool handled() const { return handled_; }

    // One detection report, codes in the order found. Returns whether a text was taken.
    Q_INVOKABLE bool offer(const QStringList &texts);

signals:
    // The mode.
    void changed();
    void handledChanged();
    void accepted(const QString &text);

private:
    QrScanMode mode_ = QrScanMode::either;
    bool handled_ = false;
};
