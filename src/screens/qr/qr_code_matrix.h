#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// The modules of a standard QR code (automatic version, error correction level L).
class QrCodeMatrix {
public:
    static constexpr qsizetype kMostCharacters = 7089;
    // None when the text does not fit in a QR code.
    static std::optional<QrCodeMatrix> encode(const QString &text);

    int size() const { return size_; }
    bool dark(int x, int y) const { return modules_[std::size_t(y) * size_ + x]; }
    // Black modules on white, `modulePixels` each, with a white margin of `marginPixels`.
    QImage toImage(int modulePixels, int marginPixels) const;

private:
    int size_ = 0;
    std::vector<bool> modules_;
};
