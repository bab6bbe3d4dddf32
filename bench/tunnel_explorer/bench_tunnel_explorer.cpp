// Walks every order of the tunnel's events deeper than the unit test does:
//   bench_tunnel_explorer [depth [processes [first]]]   ("first": stop after the level of the first break)    bench_tunnel_explorer --trail "connect → poll"
// Prints the depth reached, the number of distinct states and the shortest trail to each broken rule.
#include "tunnel_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (argc > 2 && std::string(argv[1]) == "--trail") {
        // Replays one trail ("a → b → c") and prints what the window and the core show after each event.
        tunnelsim::World w;
        for (const QString &event : QString::fromLocal8Bit(argv[2]).split(QStringLiteral(" → "))) {
            const bool applied = w.apply(event.trimmed().toStdString());
            std::printf("%-40s %s%s | core runs %s, %zu calls out\n", qPrintable(event.trimmed()),
                        applied ? "" : "(not possible) ", qPrintable(w.tunnel->stateName() + QLatin1Char(' ') + w.tunnel->lastErrorText()),
                        qPrintable(w.core.running.value_or(QStringLiteral("-")).replace(QLatin1Char('\n'), QLatin1Char('/'))),
                        w.core.calls.size());
            if (std::getenv("NAVETH_EXPLORER_KEYS")) std::printf("    %s\n", qPrintable(w.tunnel->decisionKey()));
        }
        for (const auto &v : w.violations)
            std::printf("%s\n", v.c_str());
        return w.violations.empty() ? 0 : 1;
    }
    const int depth = argc > 1 ? std::atoi(argv[1]) : 9;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 6;
    QElapsedTimer timer;
    timer.start();
    const auto explored = tunnelsim::explore(depth, 80, workers, argc > 3 && std::string(argv[3]) == "first");
    std::printf("depth %d: %lld distinct states, %lld events applied, %.1f s\n", explored.depth,
                static_cast<long long>(explored.states), static_cast<long long>(explored.events),
                timer.elapsed() / 1000.0);
    for (const auto &[violation, trail] : explored.violations)
        std::printf("%s (depth %zu)\n  %s\n", violation.c_str(), trail.size(),
                    qPrintable(tunnelsim::trailText(trail)));
    return explored.violations.empty() ? 0 : 1;
}
