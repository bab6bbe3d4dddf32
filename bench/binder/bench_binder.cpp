// The account configuration's nodes into tunnel configurations (the binder's reading) and their merge
// into the tunnel's list (a first delivery, then the same one again), for growing numbers of nodes:
// the time per node must stay flat. The preferences live in a file, as they do in the application: a
// merge's cost includes writing it. Run: bin/bench_binder
#include "tunnel_fixture.h"

#include "services/account/config_binder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>

#include <sys/resource.h>
#include <time.h>

namespace {

nlohmann::json documentWith(int nodes)
{
    nlohmann::json list = nlohmann::json::array();
    nlohmann::json strategies = nlohmann::json::array();
    for (int i = 0; i < nodes; ++i) {
        const std::string id = "node-" + std::to_string(i);
        list.push_back({{"id", id},
                        {"host", id + ".nodes.naveth.test:443"},
                        {"hostname", "front-" + std::to_string(i % 17) + ".example"},
                        {"country", "de"},
                        {"city", "Frankfurt"}});
        strategies.push_back({{"node_id", id}, {"kind", "tls_fragment"}, {"fragment_size", 64}, {"priority", 1}});
    }
    return {{"tunnel", {{"user_id", "bench"}, {"psk", "bench-psk"}}}, {"nodes", list}, {"strategies", strategies}};
}

// Fresh pages touched so far: each costs far more on some machines than the work around it.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time of every thread of the process: on a shared machine the wall time also holds waits for a
// CPU and for the disk, which this leaves out.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Timings::set(shrunkTimings());
    std::printf("%8s %12s %12s %12s %14s %14s %14s\n", "nodes", "read ms", "merge ms", "again ms", "all us/node",
                "faults/node", "merge cpu ms");
    for (const int nodes : {1250, 2500, 5000, 10000}) {
        const nlohmann::json document = documentWith(nodes);
        const long faultsBefore = minorFaults();
        QElapsedTimer timer;
        timer.start();
        QList<TunnelConfig> configs = AccountConfigBinder::toTunnelConfigs(document);
        const double readMs = msSince(timer);
        if (configs.size() != nodes) return 1;

        TunnelFixture t;
        QTemporaryDir dir;
        t.prefs = Preferences(dir.filePath(QStringLiteral("preferences.json")));
        timer.restart();
        const double cpuBefore = cpuMs();
        awaitTask(t.tunnel->syncManagedConfigs(configs));
        const double mergeMs = msSince(timer);
        const double mergeCpuMs = cpuMs() - cpuBefore;
        timer.restart();
        awaitTask(t.tunnel->syncManagedConfigs(configs));
        const double againMs = msSince(timer);
        if (t.tunnel->configs().size() != nodes) return 1;
        const long faults = minorFaults() - faultsBefore;
        std::printf("%8d %12.2f %12.2f %12.2f %14.2f %14.3f %14.2f\n", nodes, readMs, mergeMs, againMs,
                    1000.0 * (readMs + mergeMs + againMs) / nodes, double(faults) / nodes, mergeCpuMs);
    }
    return 0;
}
