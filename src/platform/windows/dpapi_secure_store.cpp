/*
 * Keeps each secret in a file of its own, sealed by DPAPI. Writing turns the value into UTF-8,
 * seals it and replaces the key's file; reading reverses those steps, and an absent file gives an
 * empty optional instead of an error. Each operation works out the path from the key again, so no
 * state is shared between calls here.
 */
#include "dpapi_secure_store.h"

#include "platform/paths.h"
#include "platform/replace_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <windows.h>
#include <dpapi.h>

namespace {

QString fileFor(const QString &key)
{
    // Keys are hashed into file names so no key can name a path.
    const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    QDir dir(Paths::appDataDir());
    // Makes the folder on first use and succeeds when it already exists.
    dir.mkpath(QStringLiteral("secrets"));
    return dir.filePath(QStringLiteral("secrets/") + QString::fromLatin1(name));
}

QByteArray protect(const QByteArray &plain)
{
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB out{};
    // With UI forbidden, a call that would need a prompt fails instead of blocking.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw SecureStoreError("CryptProtectData failed");
    QByteArray result(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    // DPAPI allocated this buffer, so it is released here once its bytes have been copied.
    LocalFree(out.pbData);
    return result;
}

QByteArray unprotect(const QByteArray &sealed)
{
    DATA_BLOB in{DWORD(sealed.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw SecureStoreError("CryptUnprotectData failed");
    QByteArray result(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    // The buffer holds the plain secret, so it is wiped before its memory goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

} // namespace

QCoro::Task<std::optional<QString>> DpapiSecureStore::read(QString key)
{
    QFile file(fileFor(key));
    if (!file.exists()) {
        answered();
        co_return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw SecureStoreError("secure storage read failed");
    // Comes before decryption: the file could be read, even if unprotect() then throws.
    answered();
    co_return QString::fromUtf8(unprotect(file.readAll()));
}

QCoro::Task<> DpapiSecureStore::write(QString key, QString value)
{
    if (!writeWholeFile(fileFor(key), protect(value.toUtf8()), FileAccess::UserOnly))
        throw SecureStoreError("secure storage write failed");
    answered();
    co_return;
}

QCoro::Task<> DpapiSecureStore::remove(QString key)
{
    QFile file(fileFor(key));
    // Removing a key that has no file counts as success.
    if (file.exists() && !file.remove())
        throw SecureStoreError("secure storage delete failed");
    answered();
    co_return;
}
