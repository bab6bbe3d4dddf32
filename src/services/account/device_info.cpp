/*
 * Chooses the source of host details: an instance set by setInstance() comes first, otherwise the
 * platform's own, which is built on first use. It also holds the non-Windows source and the fixed
 * one, whose flags turn single reads into exceptions.
 */
#include "device_info.h"

#include <build_config.h>

#include <QFile>
#include <QHostInfo>
#include <QSysInfo>

#include <atomic>

namespace {

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(what);
}

#if !defined(Q_OS_WIN)
// Development hosts: the systemd machine id, the distribution's name, the host name.
class LinuxDeviceInfo final : public DeviceInfo {
public:
    QString machineId() override
    {
        // The first file that opens decides, even when it is empty; the second is tried only if
        // the first cannot be opened.
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly)) return QString::fromLatin1(file.read(256)).trimmed();
        }
        return {};
    }
    QString productName() override { return QSysInfo::prettyProductName(); }
    QString computerName() override
    {
        const QString host = QSysInfo::machineHostName();
        const QString domain = QHostInfo::localDomainName();
        // The domain is added only to a bare name: "box" with "lan" gives "box.lan", while
        // "box.lan" stays as it is.
        return domain.isEmpty() || host.contains(QLatin1Char('.')) ? host : host + QLatin1Char('.') + domain;
    }
    QString appVersion() override { return builtAppVersion(); }
};
#endif

// Atomic because it may be set on one thread while another asks for the instance.
std::atomic<DeviceInfo *> overridden{nullptr};

} // namespace

#if defined(Q_OS_WIN)
DeviceInfo &windowsDeviceInfo(); // device_info_windows.cpp
#endif

DeviceInfo &DeviceInfo::instance()
{
    if (DeviceInfo *info = overridden.load()) return *info;
#if defined(Q_OS_WIN)
    return windowsDeviceInfo();
#else
    static LinuxDeviceInfo host;
    return host;
#endif
}

// Takes no ownership, so the object must outlive its use. Code that kept an earlier reference, as
// DeviceIdService does, goes on using that one.
void DeviceInfo::setInstance(DeviceInfo *info)
{
    overridden.store(info);
}

QString builtAppVersion()
{
    // "1.4.0+57" gives "1.4.0"; a version without "+" is returned whole.
    return QString::fromUtf8(build::versionString).section(QLatin1Char('+'), 0, 0);
}

QString FixedDeviceInfo::machineId()
{
    // Counted before the flag is tested, so failed reads count too.
    ++machineIdReads;
    if (failMachineId) fail("machine id unavailable");
    return machine;
}

QString FixedDeviceInfo::productName()
{
    if (failProduct) fail("product name unavailable");
    return product;
}

QString FixedDeviceInfo::computerName()
{
    if (failComputer) fail("computer name unavailable");
    return computer;
}

QString FixedDeviceInfo::appVersion()
{
    if (failVersion) fail("version unavailable");
    return version;
}
