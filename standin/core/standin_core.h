#pragma once

#include "socks5_listener.h"
#include "speed_endpoint.h"
#include "standin_script.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// One argument of a recorded call: a text (its bytes as they arrived) or an int32 flag.
struct StandinArg {
    std::optional<std::string> text; // absent for a flag or a null pointer
    std::int32_t flag = 0;
    bool isFlag = false;
};

// The simulated core: all state behind one mutex. Waits (scripted delays, hangs) happen outside it.
class StandinCore {
public:
    enum class Mode { None, Socks, Tun };

    static StandinCore &instance();

    // Records a call and returns the script that covers it, if any.
    std::optional<StandinScript> enter(const char *exportName, std::vector<StandinArg> args);
    // Sleeps for the script's delay and waits out a hang; never holds the lock while waiting.
    void waitOut(const StandinScript &script);

    // Copies a reply into a new buffer that the caller must hand back to freeString.
    char *allocate(const std::string &text);
    void freeString(char *p);

    std::string start(Mode mode, const std::string &document);
    std::string stop();
    std::string stats();
    std::string connectionState();
    bool isRunning();
    std::string listenAddr();
    std::string setKillSwitch(bool on);
    std::string setDnsUpstream(const std::string &upstream);
    std::string updateSplitTunnel(const std::string &cidrsJson, const std::string &domainsJson);
    std::string testConnection(const std::string &server, const std::string &sni,
                               const std::string &fingerprint, const std::string *transport,
                               const std::string *psk);
    std::string policyStatus();
    std::string setPolicyCategoryEnabled(const std::string &code, bool enabled);
    std::string setUserPolicyOverlay(bool disabled, const std::string &overlayJson);
    std::string installAutostart(const std::string &argument);
    std::string uninstallAutostart();
    bool isAutostartInstalled();
    std::string recoverNetworking();

    std::string control(const std::string &document);
    std::string inspect();
    // A call whose work was done before its reply (effect_after_ms) has done that work.
    void effectDone();

private:
    struct Category {
        std::string code, name, description, defaultAction;
        bool serverEnabled = false;
        std::optional<bool> userOverride;
        int ruleCount = 0;
    };
    struct Call {
        std::string exportName;
        std::vector<StandinArg> args;
    };

    StandinCore();
    void resetLocked();
    // Applies (and removes) the control document another process left at NAVETH_STANDIN_CONTROL_FILE.
    void takeControlFile();
    std::string startTunnel(Mode mode, const std::string &document);
    std::string stopTunnel();

    // Held around the listener's start and stop, which wait for its threads; taken before mutex_.
    std::mutex listenerMutex_;
    Socks5Listener listener_;
    SpeedEndpoint speedEndpoint_;
    std::mutex mutex_;
    std::string controlFile_;
    std::mutex controlFileMutex_;
    std::condition_variable released_;
    std::uint64_t releaseEpoch_ = 0;
    std::map<std::string, std::uint64_t> exportReleaseEpochs_; // releases of one export's hangs

    std::map<std::string, StandinScript> scripts_;
    // The newest calls only: a long run polls statistics every second.
    std::deque<Call> calls_;
    std::size_t callLimit_ = kDefaultCallLimit;
    static constexpr std::size_t kDefaultCallLimit = 10000;
    std::unordered_set<void *> live_;
    int badFrees_ = 0;
    int effectsDone_ = 0;

    Mode mode_ = Mode::None;
    std::string startDocument_;
    std::string transport_;
    std::string listen_;
    std::chrono::steady_clock::time_point startedAt_{};
    std::optional<std::string> connStateOverride_;

    bool killSwitch_ = false;
    std::string killSwitchError_;
    std::string dnsUpstream_;
    std::string splitCidrs_ = "[]", splitDomains_ = "[]";
    bool policyDisabled_ = false;
    std::string overlay_ = "[]";
    std::vector<Category> categories_;
    bool autostart_ = false;
    bool speedEndpointEnabled_ = true; // TUN mode serves the loopback speed-test endpoint
    int recoverCount_ = 0;
};
