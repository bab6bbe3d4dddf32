/*
 * Answers the device questions from the Windows registry, the system calls and the executable's
 * version resource; on other platforms it compiles to nothing. Registry and computer name failures
 * are thrown, whereas the version read falls back to the built-in version at each step that fails.
 */
#include "device_info.h"

#if defined(Q_OS_WIN)

#include <windows.h>

#include <vector>

namespace {

// Asks for the size first, then reads. The flags accept only string values and select the 64-bit
// registry view, even for a 32-bit process. A value that grew between the two calls makes the
// second one fail, and that throws.
QString readRegistryText(const wchar_t *subKey, const wchar_t *name)
{
    DWORD size = 0;
    constexpr DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, subKey, name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        throw std::runtime_error("registry value unavailable");
    // The size is in bytes: 74 bytes are 37 characters, and one more element is added.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, subKey, name, flags, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        throw std::runtime_error("registry value unavailable");
    return QString::fromWCharArray(buffer.data());
}

class WindowsDeviceInfo final : public DeviceInfo {
public:
    // Throws when the value is missing; DeviceIdService takes that as an empty id and turns to its
    // stored one.
    QString machineId() override { return readRegistryText(L"SOFTWARE\\Microsoft\\SQMClient", L"MachineId"); }

    QString productName() override
    {
        const wchar_t *key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        QString name = readRegistryText(key, L"ProductName");
        // Windows 11 still calls itself "Windows 10" here; its builds start at 22000.
        bool ok = false;
        const int build = readRegistryText(key, L"CurrentBuildNumber").toInt(&ok);
        // "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro"; a build number that does not
        // parse leaves the name alone.
        if (ok && build >= 22000) name.replace(QStringLiteral("10"), QStringLiteral("11"));
        return name;
    }

    QString computerName() override
    {
        DWORD size = 0;
        // This call is expected to fail; it only reports the needed size, terminator included. The
        // second call sets the size to the length without it, which is what the conversion below
        // needs.
        GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &size);
        std::vector<wchar_t> buffer(size + 1);
        if (!GetComputerNameExW(ComputerNameDnsFullyQualified, buffer.data(), &size))
            throw std::runtime_error("computer name unavailable");
        return QString::fromWCharArray(buffer.data(), int(size));
    }

    QString appVersion() override
    {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A length equal to MAX_PATH means the path was cut off, so it cannot be used to open the
        // file.
        if (length == 0 || length == MAX_PATH) return builtAppVersion();
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &handle);
        if (size == 0) return builtAppVersion();
        std::vector<BYTE> data(size);
        if (!GetFileVersionInfoW(path, 0, size, data.data())) return builtAppVersion();
        struct Translation {
            WORD language;
            WORD codePage;
        } *translations = nullptr;
        // The pointers VerQueryValueW returns point into the data buffer, so it must live until
        // the text is copied out.
        UINT bytes = 0;
        if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void **>(&translations), &bytes) ||
            bytes < sizeof(Translation))
            return builtAppVersion();
        // The first translation names the string block by two four-digit hex numbers: language
        // 0x0409 with code page 1200 gives "040904b0".
        const QString query = QStringLiteral("\\StringFileInfo\\%1%2\\ProductVersion")
                                  .arg(translations->language, 4, 16, QLatin1Char('0'))
                                  .arg(translations->codePage, 4, 16, QLatin1Char('0'));
        wchar_t *value = nullptr;
        UINT chars = 0;
        if (!VerQueryValueW(data.data(), reinterpret_cast<const wchar_t *>(query.utf16()),
                            reinterpret_cast<void **>(&value), &chars) ||
            chars == 0)
            return builtAppVersion();
        // Cut at "+" like the built-in version, so both sources give the same form.
        return QString::fromWCharArray(value).section(QLatin1Char('+'), 0, 0);
    }
};

} // namespace

DeviceInfo &windowsDeviceInfo()
{
    static WindowsDeviceInfo info;
    return info;
}

#endif
