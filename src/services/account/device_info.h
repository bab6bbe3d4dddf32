#pragma once

#include <QString>

#include <stdexcept>

// What the host tells about itself for the device identity. Each read may block briefly (files,
// registry) and may throw; callers run them off the UI thread and absorb failures.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;
    // The host's stable machine id ("" when it has none).
    virtual QString machineId() = 0;
    // The operating system's product name.
    virtual QString productName() = 0;
    // The computer's fully qualified name.
    virtual QString computerName() = 0;
    // The application's version as built into the executable.
    virtual QString appVersion() = 0;

    static DeviceInfo &instance();
    // Tests only; nullptr brings back the host's.
    static void setInstance(DeviceInfo *info);
};

// Fixed answers for tests; a `fail...` flag makes that read throw.
class FixedDeviceInfo : public DeviceInfo {
public:
    QString machine, product, computer, version;
    bool failMachineId = false, failProduct = false, failComputer = false, failVersion = false;
    int machineIdReads = 0;

    QString machineId() override;
    QString productName() override;
    QString computerName() override;
    QString appVersion() override;
};

// The build version up to its first "+".
QString builtAppVersion();
