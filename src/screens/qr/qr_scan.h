#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

// What the QR scanner page accepts, in index order.
enum class QrScanMode { config, loginNonce, either, referral };

// The same values for QML, where enum keys start with a capital: QrScanMode.Either.
namespace QrScanModeQml {
Q_NAMESPACE
QML_NAMED_ELEMENT(QrScanMode)
enum Value { Config, LoginNonce, Either, Referral };
Q_ENUM_NS(Value)
} // namespace QrScanModeQml

static_assert(int(QrScanModeQml::Either) == int(QrScanMode::either) &&
              int(QrScanModeQml::Referral) == int(QrScanMode::referral));

// The QR sign-in URI: "naveth-login://?n=" and the nonce as a query value.
QString qrLoginUri(const QString &nonce);
// The nonce of a QR sign-in URI; none for any other text, an empty or missing "n" or a text that does
// not read as a URI. The prefix is compared exactly, on the text as scanned.
std::optional<QString> parseQrLoginNonce(const QString &text);
// The referral code of a referral link (its "ref" query value, else the path segment after "r"),
// trimmed and upper-cased; none unless it is 4 to 32 of A-Z, 0-9, "_" and "-".
std::optional<QString> parseReferralCode(const QString &text);
// Whether the scanner in `mode` takes the scanned text.
bool qrScanAccepts(QrScanMode mode, const QString &text);
