#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

// JSON as compact text, for comparisons in tests (QCOMPARE cannot take nlohmann values).
inline QString jsonText(const nlohmann::json &j)
{
    return QString::fromStdString(j.dump());
}

// Opens the stand-in core (the same file the client loads, so the same in-process state) and reaches
// its test-only exports. Fails the calling test through exceptions when the library is missing.
class CoreControl {
public:
    // The stand-in beside the test executable.
    static QString defaultLibraryPath();

    explicit CoreControl(const QString &libraryPath = defaultLibraryPath());

    // Sends a control document; throws std::runtime_error when the stand-in rejects it.
    void control(const nlohmann::json &document);
    nlohmann::json inspect();

    // A fresh stand-in that leaves the speed-test endpoint's fixed loopback ports to the tests that
    // measure in TUN mode (serveSpeedEndpoint(), under the naveth_speed_endpoint resource lock), also in
    // a test run by hand outside CTest (which turns the endpoint off for every test process).
    void reset() { control({{"reset", true}, {"speed_endpoint", false}}); }
    void serveSpeedEndpoint() { control({{"speed_endpoint", true}}); }
    void release() { control({{"release", true}}); }
    // Ends the hangs of one export only.
    void release(const char *exportName) { control({{"release", exportName}}); }
    // The tunnel runs in the stand-in: its start document's server and user id, empty when it does not.
    std::pair<std::string, std::string> running()
    {
        const nlohmann::json state = inspect();
        if (state.at("mode").get<std::string>().empty()) return {};
        const auto doc = nlohmann::json::parse(state.at("start_document").get<std::string>());
        return {doc.value("server", std::string()), doc.value("user_id", std::string())};
    }
    void script(const char *exportName, const nlohmann::json &script)
    {
        control({{"exports", {{exportName, script}}}});
    }
    nlohmann::json calls() { return inspect().at("calls"); }
    // How many calls scripted with effect_after_ms have done their work (their replies may still wait).
    int effectsDone() { return inspect().at("effects_done").get<int>(); }
    // How many tunnel starts (either mode) the stand-in has seen since its last reset.
    int starts()
    {
        int n = 0;
        for (const auto &call : calls()) {
            const std::string name = call.at("export").get<std::string>();
            n += name == "NavethStartTunnel" || name == "NavethStartDesktopVPN";
        }
        return n;
    }

private:
    using TextFn = char *(*)(const char *);
    using InspectFn = char *(*)();
    using FreeFn = void (*)(char *);

    TextFn control_ = nullptr;
    InspectFn inspect_ = nullptr;
    FreeFn free_ = nullptr;
};
