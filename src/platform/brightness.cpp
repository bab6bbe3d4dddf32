/*
 * Reads the current user's light-theme setting from the Windows registry, and gives an absent
 * value on other systems. The key is opened at each call, so nothing is cached. instance() returns
 * the override when one is set, otherwise the built-in reader.
 */
#include "platform/brightness.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

class HostBrightness final : public Brightness {
public:
    std::optional<int> readAppsUseLightTheme() override
    {
#ifdef Q_OS_WIN
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                          KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof(value);
        const LSTATUS status = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type,
                                                reinterpret_cast<BYTE *>(&value), &size);
        RegCloseKey(key);
        // A value of another type or width counts as absent.
        if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return std::nullopt;
        return int(value);
#else
        return std::nullopt;
#endif
    }
};

// Not owned: whoever sets it must keep it alive until it is replaced or cleared.
Brightness *override_ = nullptr;

} // namespace

Brightness &Brightness::instance()
{
    static HostBrightness host;
    return override_ ? *override_ : host;
}

void Brightness::setInstance(Brightness *brightness)
{
    override_ = brightness;
}
