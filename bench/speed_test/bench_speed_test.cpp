// A full speed-test run against the stand-in's listener on loopback, next to the raw loopback TCP rate
// and a plain-socket upload to the same responder, measured in the same process: the engine must not
// be what limits the result.
//
//   bench_speed_test [seconds]   phase length of download and upload (default 8, as in production)

#include "platform/preferences.h"
#include "services/tunnel/speed_test_run.h"
#include "socks5_listener.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Bytes per second from one thread to another over a loopback TCP connection, plain sockets.
double rawLoopbackMbps(seconds length)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(server, 1);
    socklen_t len = sizeof a;
    ::getsockname(server, reinterpret_cast<sockaddr *>(&a), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int peer = ::accept(server, nullptr, nullptr);

    std::thread sender([peer, length] {
        std::vector<char> chunk(256 * 1024, 'r');
        const auto end = steady_clock::now() + length;
        while (steady_clock::now() < end)
            if (::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
        ::shutdown(peer, SHUT_WR);
    });
    std::vector<char> buffer(256 * 1024);
    std::uint64_t received = 0;
    const auto start = steady_clock::now();
    for (ssize_t n; (n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0;)
        received += static_cast<std::uint64_t>(n);
    const double s = duration_cast<microseconds>(steady_clock::now() - start).count() / 1e6;
    sender.join();
    ::close(peer);
    ::close(client);
    ::close(server);
    return received * 8 / 1e6 / s;
}

// The upload test as a plain-socket client would run it against the stand-in's responder: SOCKS5
// CONNECT to the upload port, the header, 64 KiB blocks for `length`, then the responder's count. Next
// to the engine's upload it tells whether the client's writer or the responder limits the rate.
double rawUploadMbps(const std::string &listen, seconds length)
{
    const auto colon = listen.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(listen.substr(colon + 1))));
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return 0;
    const auto recvExact = [s](unsigned char *data, std::size_t n) {
        for (std::size_t got = 0; got < n;) {
            const auto r = ::recv(s, data + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    };
    unsigned char reply[10];
    const unsigned char greeting[] = {5, 1, 0};
    const unsigned char request[] = {5, 1, 0, 1, 198, 18, 0, 1, 0, 2};
    const unsigned char header[] = {1, static_cast<unsigned char>(length.count()), 0, 0};
    if (::send(s, greeting, sizeof greeting, 0) != sizeof greeting || !recvExact(reply, 2) ||
        ::send(s, request, sizeof request, 0) != sizeof request || !recvExact(reply, 10) || reply[1] != 0 ||
        ::send(s, header, sizeof header, 0) != sizeof header) {
        ::close(s);
        return 0;
    }
    std::vector<char> block(64 * 1024, 'u');
    const auto start = steady_clock::now();
    const auto end = start + length;
    while (steady_clock::now() < end)
        if (::send(s, block.data(), block.size(), MSG_NOSIGNAL) <= 0) break;
    unsigned char count[8];
    std::uint64_t received = 0;
    if (recvExact(count, 8))
        for (unsigned char byte : count)
            received = received << 8 | byte;
    const double secs = duration_cast<microseconds>(steady_clock::now() - start).count() / 1e6;
    ::close(s);
    return received * 8 / 1e6 / secs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Preferences inMemory; // the result's history entry stays out of the user's preferences
    Preferences::setInstance(&inMemory);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

    const double raw = rawLoopbackMbps(std::chrono::seconds(2));

    Socks5Listener core;
    if (const auto error = core.start("127.0.0.1:0"); !error.empty()) {
        std::fprintf(stderr, "listener: %s\n", error.c_str());
        return 1;
    }
    const double rawUpload = rawUploadMbps(core.address(), std::chrono::seconds(2));
    SpeedTestRunArgs args{.socksListen = QString::fromStdString(core.address()),
                          .serverAddress = QStringLiteral("loopback:0"),
                          .serverLabel = QStringLiteral("loopback")};
    args.timings.downloadLength = std::chrono::seconds(seconds);
    args.timings.downloadDeadline = std::chrono::seconds(seconds) + 4s;
    args.timings.downloadCap = std::chrono::seconds(seconds) + 6s;
    args.timings.uploadLength = std::chrono::seconds(seconds);

    SpeedTestResult result;
    auto *run = SpeedTestRun::start(args);
    QObject::connect(run, &SpeedTestRun::result, &app, [&result](const SpeedTestResult &r) { result = r; });
    QObject::connect(run, &SpeedTestRun::finished, &app, &QCoreApplication::quit);
    app.exec();
    core.stop();

    const auto &s = result.sample;
    if (s.error) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(*s.error));
        return 1;
    }
    std::printf("raw loopback TCP     %10.0f Mbit/s\n", raw);
    std::printf("download mean / peak %10.0f / %.0f Mbit/s  (%.0f %% of raw)\n", s.downloadMbps,
                s.downloadPeakMbps, 100 * s.downloadMbps / raw);
    std::printf("upload   mean / peak %10.0f / %.0f Mbit/s  (%.0f %% of raw)\n", s.uploadMbps,
                s.uploadPeakMbps, 100 * s.uploadMbps / raw);
    std::printf("plain-socket upload to the responder %10.0f Mbit/s  (%.0f %% of raw)\n", rawUpload,
                100 * rawUpload / raw);
    std::printf("latency %.3f ms, jitter %.3f ms\n", s.latencyMs, s.jitterMs);
    return 0;
}
