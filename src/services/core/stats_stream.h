#pragma once

#include "tunnel_stats.h"

#include <QObject>
#include <QTimer>

#include <chrono>

// A statistics snapshot every interval, from the subscription on. Ticks run on the owner's thread, so they
// never overlap; a tick without a snapshot emits `nothing` instead. A cancelled stream does not start again.
class StatsStream : public QObject {
    Q_OBJECT
public:
    explicit StatsStream(std::chrono::milliseconds interval, QObject *parent = nullptr);

    // Subscribes: the first tick comes one interval from now, not at once.
    void start();
    void cancel();
    bool isActive() const { return timer_.isActive(); }

signals:
    void snapshot(const TunnelStats &stats);
    // The core had nothing to report (no tunnel runs), or the call failed.
    void nothing();

private:
    void tick();

    QTimer timer_;
    bool cancelled_ = false;
};
