/*
 * Loads the core library on first use and calls its C exports, converting QString arguments to
 * UTF-8 and replies back. Each call looks up its export through resolve, which opens the library
 * if needed and caches the address; text replies then pass through takeReply, which copies and
 * releases them. The shared Binding is guarded by one mutex, held during loading and lookup but
 * not during the core call, so a call that hangs does not block others here. Failures to load,
 * look up, pass an argument or read a reply are thrown as CoreCallError.
 */
#include "naveth_ffi.h"

#include "core_call_error.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using FreeFn = void (*)(char *);
using TextFn = char *(*)();
using IntFn = std::int32_t (*)();

// One per process. The fields are touched only with `mutex` held; helpers whose names end in
// Locked expect the caller to hold it and must not lock again, as std::mutex is not recursive.
struct Binding {
    std::mutex mutex;
    // Null until a load succeeds, then kept for the life of the process, which is what keeps the
    // cached addresses valid.
    void *handle = nullptr;
    // Holds only exports that were found, so a failed lookup is tried again at the next call.
    std::unordered_map<std::string, void *> symbols;
    // Empty means the application's own folder.
    QString dirForTesting;
};

Binding &binding()
{
    // Never destroyed: workers may still call the core while the process exits.
    static Binding *b = new Binding;
    return *b;
}

#ifdef Q_OS_WIN
QString lastWindowsError()
{
    return QStringLiteral("Windows error %1").arg(GetLastError());
}

void *openLocked(const QString &dir)
{
    // Stays as the reason when there is no folder to try and only the search by name is left.
    QString fullPathError = QStringLiteral("no executable folder");
    if (!dir.isEmpty()) {
        // Only the library's own folder and System32 are searched for its dependencies.
        const QString path = QDir::toNativeSeparators(dir) + QStringLiteral("\\naveth.dll");
        if (HMODULE h = LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.utf16()), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
            return h;
        // Read at once, because the second load attempt replaces the thread's last error.
        fullPathError = lastWindowsError();
    }
    // The safe search: application folder, System32 and added folders; never the current folder or PATH.
    if (HMODULE h = LoadLibraryExW(L"naveth.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return h;
    // The two-argument arg() fills both places in one pass, so a "%2" inside an error text is not
    // taken for a placeholder.
    throw CoreCallError(
        QStringLiteral("cannot load naveth.dll: %1; by name: %2").arg(fullPathError, lastWindowsError()));
}

void *lookupLocked(void *handle, const char *name, QString *error)
{
    void *p = reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
    if (!p) *error = lastWindowsError();
    return p;
}
#else
QString lastDlError()
{
    // dlerror() also clears the error it returns, so it is called once and its result kept; a
    // second call would give null.
    const char *e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

void *openLocked(const QString &dir)
{
    QString fullPathError = QStringLiteral("no executable folder");
    if (!dir.isEmpty()) {
        const QString path = dir + QStringLiteral("/libnaveth.so");
        // RTLD_NOW binds the library's functions while loading, so an unresolved one fails here
        // with a message and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
        // serving other libraries.
        if (void *h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) return h;
        fullPathError = lastDlError();
    }
    // A bare name without a slash makes the loader use its own search path.
    if (void *h = dlopen("libnaveth.so", RTLD_NOW | RTLD_LOCAL)) return h;
    throw CoreCallError(
        QStringLiteral("cannot load libnaveth.so: %1; by name: %2").arg(fullPathError, lastDlError()));
}

void *lookupLocked(void *handle, const char *name, QString *error)
{
    // Drops an older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void *p = dlsym(handle, name);
    if (!p) *error = lastDlError();
    return p;
}
#endif

void *handleLocked(Binding &b)
{
    // A failed open throws and leaves the handle null, so the next call tries again. The folder is
    // read only here and has no effect once a library is loaded.
    if (!b.handle) {
        const QString dir =
            b.dirForTesting.isEmpty() ? QCoreApplication::applicationDirPath() : b.dirForTesting;
        b.handle = openLocked(dir);
    }
    return b.handle;
}

void *loadedHandle()
{
    Binding &b = binding();
    std::lock_guard lock(b.mutex);
    return handleLocked(b);
}

// `Fn` must match the export's real C signature: the cast is unchecked, and a wrong type is
// undefined behaviour at the call. The lock ends on return, before the caller uses the pointer.
template <typename Fn> Fn resolve(const char *name)
{
    Binding &b = binding();
    std::lock_guard lock(b.mutex);
    if (const auto it = b.symbols.find(name); it != b.symbols.end()) return reinterpret_cast<Fn>(it->second);
    void *handle = handleLocked(b);
    QString error;
    void *p = lookupLocked(handle, name, &error);
    // Thrown before the cache is touched, so no null address is ever stored.
    if (!p) throw CoreCallError(QStringLiteral("export %1 not found: %2").arg(QLatin1String(name), error));
    b.symbols.emplace(name, p);
    return reinterpret_cast<Fn>(p);
}

// A text argument as a NUL-terminated UTF-8 buffer; a NUL inside would cut the text short in the core.
QByteArray argument(const QString &text, const char *name)
{
    if (text.contains(QChar(u'\0')))
        throw CoreCallError(
            QStringLiteral("%1: a text argument contains a NUL character").arg(QLatin1String(name)));
    return text.toUtf8();
}

// Copies the core's reply and hands the buffer back, exactly once, before deciding whether it is readable.
QString takeReply(char *reply, FreeFn freeString, const char *name)
{
    // Null is a failed call, unlike "", which is a valid reply and the one that means success for
    // commands.
    if (!reply) throw CoreCallError(QStringLiteral("%1 returned no text").arg(QLatin1String(name)));
    const QByteArray bytes(reply);
    freeString(reply);
    // Stateless makes a sequence cut off at the end an error rather than something to finish
    // later; ConvertInitialBom keeps a leading byte order mark in the text instead of dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode() returns a lazy proxy, and the conversion to QString does the work. hasError() means
    // something only after this line, so `auto` would break the check.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CoreCallError(
            QStringLiteral("%1 returned text that is not valid UTF-8").arg(QLatin1String(name)));
    return text;
}

// Looks up the export and the release function first, so a reply can always be handed back.
template <typename Fn, typename... Args> QString callText(const char *name, Args... args)
{
    const auto freeString = resolve<FreeFn>("NavethFreeString");
    const auto fn = resolve<Fn>(name);
    return takeReply(fn(args...), freeString, name);
}

bool callInt(const char *name)
{
    // No buffer comes back, so the release function is not needed; a value other than 0 counts as
    // true.
    return resolve<IntFn>(name)() != 0;
}

using Text1 = char *(*)(const char *);
using Text2 = char *(*)(const char *, const char *);
using Text3 = char *(*)(const char *, const char *, const char *);
using Text5 = char *(*)(const char *, const char *, const char *, const char *, const char *);
using Flag1 = char *(*)(std::int32_t);
using TextFlag = char *(*)(const char *, std::int32_t);
using FlagText = char *(*)(std::int32_t, const char *);

QString callText1(const char *name, const QString &a)
{
    // A named buffer, because the core gets a bare pointer into it that must stay valid until the
    // call returns.
    const QByteArray ba = argument(a, name);
    return callText<Text1>(name, ba.constData());
}

} // namespace

void NavethFFI::init()
{
    // A failed load is only logged; the next real call tries again and throws the reason to its
    // caller.
    try {
        const void *handle = loadedHandle();
        qDebug().noquote() << QStringLiteral("[naveth-ffi] dylib loaded: 0x%1")
                                  .arg(reinterpret_cast<quintptr>(handle), 0, 16);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[naveth-ffi] dylib load FAILED: ") +
                                  QString::fromUtf8(e.what());
    }
}

void NavethFFI::setLibraryDirForTesting(const QString &dir)
{
    Binding &b = binding();
    std::lock_guard lock(b.mutex);
    // Has to run before the first load, as an open library is not replaced.
    b.dirForTesting = dir;
}

QString NavethFFI::callString(const char *symbol)
{
    return callText<TextFn>(symbol);
}

QString NavethFFI::startTunnel(const QString &configJson)
{
    return callText1("NavethStartTunnel", configJson);
}

QString NavethFFI::startDesktopVPN(const QString &configJson)
{
    return callText1("NavethStartDesktopVPN", configJson);
}

QString NavethFFI::stopTunnel()
{
    return callString("NavethStopTunnel");
}

QString NavethFFI::getStats()
{
    return callString("NavethGetStats");
}

QString NavethFFI::getConnectionState()
{
    return callString("NavethGetConnectionState");
}

bool NavethFFI::isRunning()
{
    return callInt("NavethIsRunning");
}

QString NavethFFI::getListenAddr()
{
    return callString("NavethGetListenAddr");
}

QString NavethFFI::setKillSwitch(bool on)
{
    // The export takes a 32-bit integer, so the bool is widened to exactly 1 or 0.
    return callText<Flag1>("NavethSetKillSwitch", std::int32_t(on ? 1 : 0));
}

QString NavethFFI::setDnsUpstream(const QString &upstream)
{
    return callText1("NavethSetDNSUpstream", upstream);
}

QString NavethFFI::updateSplitTunnel(const QString &cidrsJson, const QString &domainsJson)
{
    const char *name = "NavethUpdateSplitTunnel";
    // Both texts are checked before the call, so a NUL in either one means the core is not called
    // at all.
    const QByteArray cidrs = argument(cidrsJson, name), domains = argument(domainsJson, name);
    return callText<Text2>(name, cidrs.constData(), domains.constData());
}

QString NavethFFI::testConnection(const QString &server, const QString &sni, const QString &fingerprint)
{
    const char *name = "NavethTestConnection";
    const QByteArray a = argument(server, name), b = argument(sni, name), c = argument(fingerprint, name);
    return callText<Text3>(name, a.constData(), b.constData(), c.constData());
}

QString NavethFFI::testConnectionFull(const QString &server, const QString &sni, const QString &fingerprint,
                                      const QString &transport, const QString &psk)
{
    const char *name = "NavethTestConnectionFull";
    const QByteArray a = argument(server, name), b = argument(sni, name), c = argument(fingerprint, name),
                     d = argument(transport, name), e = argument(psk, name);
    // The five pointers share one type, so the compiler cannot catch a swap: the order is server,
    // sni, fingerprint, transport, psk.
    return callText<Text5>(name, a.constData(), b.constData(), c.constData(), d.constData(), e.constData());
}

QString NavethFFI::getPolicyStatus()
{
    return callString("NavethGetPolicyStatus");
}

QString NavethFFI::setPolicyCategoryEnabled(const QString &code, bool enabled)
{
    const char *name = "NavethSetPolicyCategoryEnabled";
    const QByteArray c = argument(code, name);
    // The text comes first and the flag second here; setUserPolicyOverlay has them the other way
    // round, hence the separate pointer types.
    return callText<TextFlag>(name, c.constData(), std::int32_t(enabled ? 1 : 0));
}

QString NavethFFI::setUserPolicyOverlay(bool disabled, const QString &overlayJson)
{
    const char *name = "NavethSetUserPolicyOverlay";
    const QByteArray overlay = argument(overlayJson, name);
    return callText<FlagText>(name, std::int32_t(disabled ? 1 : 0), overlay.constData());
}

QString NavethFFI::installAutostart()
{
    // This export takes one text argument while the uninstall takes none, so the two go through
    // different helpers.
    return callText1("NavethInstallAutostart", QString());
}

QString NavethFFI::uninstallAutostart()
{
    return callString("NavethUninstallAutostart");
}

bool NavethFFI::isAutostartInstalled()
{
    return callInt("NavethIsAutostartInstalled");
}

QString NavethFFI::recoverNetworking()
{
    return callString("NavethRecoverNetworking");
}
