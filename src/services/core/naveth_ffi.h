#pragma once

#include <QString>

// The binding of the native core library. Every call is synchronous on the calling thread; any thread
// may call. A wrapper throws CoreCallError when the library or its export cannot be found, when a text
// argument holds a NUL character, or when the reply is missing or not valid UTF-8.
//
// The library is looked up in the executable's folder by full path first and only then by its plain
// name, so a library planted elsewhere on the search path is not picked first. The handle and the
// exports found are shared by the whole process; a failed load or lookup is tried again at the next
// use; a loaded library is never released.
class NavethFFI {
public:
    NavethFFI() = delete;

    // Loads the library now and reports the outcome to the debug output; never fails.
    static void init();

    static QString startTunnel(const QString &configJson);
    static QString startDesktopVPN(const QString &configJson);
    static QString stopTunnel();
    static QString getStats();
    static QString getConnectionState();
    static bool isRunning();
    static QString getListenAddr();
    static QString setKillSwitch(bool on);
    static QString setDnsUpstream(const QString &upstream);
    static QString updateSplitTunnel(const QString &cidrsJson, const QString &domainsJson);
    static QString testConnection(const QString &server, const QString &sni, const QString &fingerprint);
    static QString testConnectionFull(const QString &server, const QString &sni, const QString &fingerprint,
                                      const QString &transport, const QString &psk);
    static QString getPolicyStatus();
    static QString setPolicyCategoryEnabled(const QString &code, bool enabled);
    static QString setUserPolicyOverlay(bool disabled, const QString &overlayJson);
    static QString installAutostart();
    static QString uninstallAutostart();
    static bool isAutostartInstalled();
    static QString recoverNetworking();

    // Tests only: the folder searched in place of the executable's. Has no effect once a library is loaded.
    static void setLibraryDirForTesting(const QString &dir);

private:
    static QString callString(const char *symbol);
};
