#pragma once

#include <QList>
#include <QUrl>

// Hands an address to the system's default handler (the browser for web addresses). Only addresses
// that may leave the application are handed on: https, a mail address (mailto:), or http to this
// machine when the build itself talks to a back end on this machine.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the handler took the address; false when it refused or none could be started.
    bool open(const QUrl &url);
    static bool mayOpen(const QUrl &url);
    // The same for an address as the back end sends it (strict parsing).
    static bool mayOpen(const QString &address) { return mayOpen(QUrl(address, QUrl::StrictMode)); }

    static UrlOpener &instance();
    // Tests only; nullptr brings back the system's.
    static void setInstance(UrlOpener *opener);

protected:
    virtual bool openAllowed(const QUrl &url) = 0;
};

// The desktop's handler through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener {
protected:
    bool openAllowed(const QUrl &url) override;
};

// Records every address it is handed and answers `succeeds`; for tests.
class RecordingUrlOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    bool succeeds = true;

protected:
    bool openAllowed(const QUrl &url) override
    {
        opened.append(url);
        return succeeds;
    }
};
