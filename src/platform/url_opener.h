#pragma once

#include <QList>
#include <QUrl>

// Hands an address to the system browser. Only http and https addresses are handed on.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // False when the address is refused or the system could not open it.
    virtual bool open(const QUrl &url) = 0;

    static bool isOpenable(const QUrl &url);

    // The process-wide opener of this platform.
    static UrlOpener &instance();
    // Tests only; nullptr brings back the platform's opener.
    static void setInstance(UrlOpener *opener);
};

// Tests' opener: records every address it is asked to open.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;

    QList<QUrl> opened;
    bool answer = true;
};
