#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The client's identity, set once at start-up: platform tag, version and the User-Agent built from them.
class UserAgent {
public:
    UserAgent() = delete;

    static QCoro::Task<> init();
    // The same, synchronously, from a given build text ("0.1.30+68e1d4b"); init() uses the built one.
    static void initFrom(const QString &buildVersion);

    static QString platform();
    static QString version();
    static QString value();

    // Tests only: back to the values before init().
    static void reset();
};
