// Walks every order of the tunnel's events deeper than the unit test does: bench_tunnel_explorer [depth]
// Prints the depth reached, the number of distinct states and the shortest trail to each broken rule.
#include "tunnel_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int depth = argc > 1 ? std::atoi(argv[1]) : 9;
    QElapsedTimer timer;
    timer.start();
    const auto explored = tunnelsim::explore(depth, 80);
    std::printf("depth %d: %lld distinct states, %lld events applied, %.1f s\n", explored.depth,
                static_cast<long long>(explored.states), static_cast<long long>(explored.events),
                timer.elapsed() / 1000.0);
    for (const auto &[violation, trail] : explored.violations)
        std::printf("%s (depth %zu)\n  %s\n", violation.c_str(), trail.size(),
                    qPrintable(tunnelsim::trailText(trail)));
    return explored.violations.empty() ? 0 : 1;
}
