/*
 * Gives the program one process-wide title bar host, backed by DWM on Windows and only recording
 * elsewhere, unless setInstance() has put a replacement in front of it.
 */
#include "platform/window_host.h"

#ifdef Q_OS_WIN
#include <QGuiApplication>
#include <QWindow>

// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on
#endif

namespace {

#ifdef Q_OS_WIN
class DwmWindowHost final : public RecordingWindowHost {
public:
    void setDarkTitleBar(bool dark) override
    {
        RecordingWindowHost::setDarkTitleBar(dark);
        constexpr DWORD immersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
        const BOOL value = dark ? TRUE : FALSE;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            // winId() would create a native window for one that has none yet, so such windows are
            // skipped.
            if (!window->handle()) continue;
            DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), immersiveDarkMode, &value,
                                  sizeof(value));
        }
    }
};
using HostWindowHost = DwmWindowHost;
#else
using HostWindowHost = RecordingWindowHost;
#endif

WindowHost *override_ = nullptr;

} // namespace

WindowHost &WindowHost::instance()
{
    static HostWindowHost host;
    return override_ ? *override_ : host;
}

void WindowHost::setInstance(WindowHost *host)
{
    // Only the pointer is kept, so the replacement must outlive its use here.
    override_ = host;
}
