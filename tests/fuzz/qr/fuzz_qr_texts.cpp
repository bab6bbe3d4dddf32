// The readers of scanned texts. Whatever the text: no crash; a nonce that comes out is never empty and
// survives the writer and the reader again; a referral code always fits its pattern; and the text
// read as a nonce goes through the sign-in URI unchanged.
#include "screens/qr/qr_scan.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto nonce = parseQrLoginNonce(text)) {
        if (nonce->isEmpty() || parseQrLoginNonce(qrLoginUri(*nonce)) != nonce) std::abort();
    }
    if (!text.isEmpty() && parseQrLoginNonce(qrLoginUri(text)) != text) std::abort();

    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9_-]{4,32}$"));
    if (const auto code = parseReferralCode(text)) {
        if (!pattern.match(*code).hasMatch()) std::abort();
    }
    for (int mode = 0; mode <= int(QrScanMode::referral); ++mode)
        (void)qrScanAccepts(QrScanMode(mode), text);
    return 0;
}
