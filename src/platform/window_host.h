#pragma once

#include <QList>

// The native window channel: asks the host to draw the title bars dark or light. Windows applies it to
// every top-level window; other hosts only remember the request.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void setDarkTitleBar(bool dark) = 0;

    static WindowHost &instance();
    // Tests only; nullptr brings back the host's.
    static void setInstance(WindowHost *host);
};

// Records every request, for tests and for hosts without a native title bar to colour.
class RecordingWindowHost : public WindowHost {
public:
    QList<bool> requests;
    void setDarkTitleBar(bool dark) override { requests.append(dark); }
};
