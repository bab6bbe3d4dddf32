#include "standin_core.h"

#include "standin_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// "host:port" with a port of 1 to 65535; an IPv6 host comes in brackets.
bool isHostPort(const std::string &s)
{
    const auto colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size() || s.size() - colon > 6)
        return false;
    const std::string host = s.substr(0, colon);
    if (host.find(':') != std::string::npos && (host.front() != '[' || host.back() != ']')) return false;
    long port = 0;
    for (size_t i = colon + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        port = port * 10 + (s[i] - '0');
    }
    return port >= 1 && port <= 65535;
}

// A listen address may also ask for any free port with port 0.
bool isListenAddress(const std::string &s)
{
    const auto colon = s.rfind(':');
    return isHostPort(s) || (colon != std::string::npos && s.substr(colon + 1) == "0" &&
                             isHostPort(s.substr(0, colon) + ":1"));
}

std::vector<std::string> splitOn(const std::string &s, char sep)
{
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

bool digitsOnly(const std::string &s, size_t most)
{
    if (s.empty() || s.size() > most) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four decimal parts of 0 to 255, without leading zeros.
bool isIpv4(const std::string &s)
{
    const auto parts = splitOn(s, '.');
    if (parts.size() != 4) return false;
    for (const auto &p : parts)
        if (!digitsOnly(p, 3) || (p.size() > 1 && p[0] == '0') || std::stoi(p) > 255) return false;
    return true;
}

// The 16-bit groups of one side of "::" (-1 when malformed); an IPv4 address may end the address.
int ipv6Groups(const std::string &side, bool last)
{
    if (side.empty()) return 0;
    const auto groups = splitOn(side, ':');
    int count = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string &g = groups[i];
        if (last && i + 1 == groups.size() && g.find('.') != std::string::npos) {
            if (!isIpv4(g)) return -1;
            count += 2;
            continue;
        }
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (g.empty() || g.size() > 4 || !std::all_of(g.begin(), g.end(), hex)) return -1;
        ++count;
    }
    return count;
}

// RFC 4291 text forms, no zone.
bool isIpv6(const std::string &s)
{
    const auto gap = s.find("::");
    if (gap == std::string::npos) return ipv6Groups(s, true) == 8;
    if (s.find("::", gap + 1) != std::string::npos) return false;
    const int before = ipv6Groups(s.substr(0, gap), false);
    const int after = ipv6Groups(s.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

// What a real core takes as a DNS upstream: an IPv4 address or a bracketed IPv6 address, ":" and a
// port of 1 to 65535 written without leading zeros.
bool isDnsUpstream(const std::string &s)
{
    const auto colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = s.substr(0, colon);
    const std::string port = s.substr(colon + 1);
    if (!digitsOnly(port, 5) || port[0] == '0' || std::stol(port) > 65535) return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return isIpv6(host.substr(1, host.size() - 2));
    return isIpv4(host);
}

bool isTextArray(const std::string &text)
{
    const json j = json::parse(text, nullptr, false);
    if (!j.is_array()) return false;
    for (const auto &e : j)
        if (!e.is_string()) return false;
    return true;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The test runs set NAVETH_STANDIN_SPEED_ENDPOINT=off: the endpoint's ports are fixed by the build, so
// only the tests that measure (under one lock) may take them, and only by asking for it.
bool speedEndpointByDefault()
{
    const char *value = std::getenv("NAVETH_STANDIN_SPEED_ENDPOINT");
    return !value || std::strcmp(value, "off") != 0;
}

} // namespace

StandinCore &StandinCore::instance()
{
    // Never destroyed: a hung call may still hold the lock while the process exits.
    static StandinCore *core = new StandinCore;
    return *core;
}

StandinCore::StandinCore()
{
    resetLocked();
    // A hand run scripts the core as a test does, before the client's first call.
    if (const char *document = std::getenv("NAVETH_STANDIN_CONTROL")) {
        if (const std::string error = control(document); !error.empty())
            standin_log::error("NAVETH_STANDIN_CONTROL: " + error);
    }
    if (const char *path = std::getenv("NAVETH_STANDIN_CONTROL_FILE")) controlFile_ = path;
}

void StandinCore::takeControlFile()
{
    if (controlFile_.empty()) return;
    std::string document;
    {
        // Taken by a rename, so that of the calls in flight one applies it, and a half-written file
        // (the writer renames it into place) is never read.
        std::lock_guard lock(controlFileMutex_);
        const std::string taken = controlFile_ + ".taken";
        if (std::rename(controlFile_.c_str(), taken.c_str()) != 0) return;
#if defined(_WIN32)
        std::ifstream in(taken, std::ios::binary);
        document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        in.close();
        std::remove(taken.c_str());
#else
        // Only a document of this user's own, never through a link: whoever else can write where the
        // file lies must not steer the core, nor have it read a file of the user's.
        const int fd = ::open(taken.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        const bool own = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
        char buffer[4096];
        ssize_t got = 0;
        while (own && (got = ::read(fd, buffer, sizeof buffer)) > 0)
            document.append(buffer, std::size_t(got));
        if (fd >= 0) ::close(fd);
        std::remove(taken.c_str());
        if (!own) {
            standin_log::error("NAVETH_STANDIN_CONTROL_FILE: not a file of this user's: ignored");
            return;
        }
#endif
    }
    if (const std::string error = control(document); !error.empty())
        standin_log::error("NAVETH_STANDIN_CONTROL_FILE: " + error);
}

void StandinCore::resetLocked()
{
    scripts_.clear();
    calls_.clear();
    callLimit_ = kDefaultCallLimit;
    badFrees_ = 0;
    effectsDone_ = 0;
    mode_ = Mode::None;
    startDocument_.clear();
    transport_.clear();
    listen_.clear();
    connStateOverride_.reset();
    killSwitch_ = false;
    killSwitchError_.clear();
    dnsUpstream_ = "1.1.1.1:53";
    splitCidrs_ = splitDomains_ = "[]";
    policyDisabled_ = false;
    overlay_ = "[]";
    categories_ = {
        {"ads", "Ads and trackers", "Blocks advertising and tracking domains", "block", true, std::nullopt,
         120},
        {"streaming", "Streaming", "Sends streaming services outside the tunnel", "direct", false,
         std::nullopt, 35},
    };
    autostart_ = false;
    speedEndpointEnabled_ = speedEndpointByDefault();
    recoverCount_ = 0;
    ++releaseEpoch_;
    released_.notify_all();
}

std::optional<StandinScript> StandinCore::enter(const char *exportName, std::vector<StandinArg> args)
{
    takeControlFile();
    std::lock_guard lock(mutex_);
    calls_.push_back({exportName, std::move(args)});
    while (calls_.size() > callLimit_)
        calls_.pop_front();
    const auto it = scripts_.find(exportName);
    if (it == scripts_.end()) return std::nullopt;
    StandinScript script = it->second;
    // Taken with the call recorded, so a release sent once the test sees the call always ends its hang.
    script.releaseEpoch = releaseEpoch_;
    script.exportName = exportName;
    script.exportReleaseEpoch = exportReleaseEpochs_[exportName];
    if (it->second.times > 0 && --it->second.times == 0) scripts_.erase(it);
    return script;
}

void StandinCore::waitOut(const StandinScript &script)
{
    if (script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
    if (script.hang) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] {
            return releaseEpoch_ != script.releaseEpoch ||
                   exportReleaseEpochs_[script.exportName] != script.exportReleaseEpoch;
        });
    }
}

char *StandinCore::allocate(const std::string &text)
{
    auto *p = static_cast<char *>(std::malloc(text.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    std::lock_guard lock(mutex_);
    live_.insert(p);
    return p;
}

void StandinCore::freeString(char *p)
{
    if (!p) return;
    {
        std::lock_guard lock(mutex_);
        // A pointer we did not hand out, or one already freed, is counted and left alone.
        if (live_.erase(p) == 0) {
            ++badFrees_;
            return;
        }
    }
    std::free(p);
}

std::string StandinCore::start(Mode mode, const std::string &document)
{
    // What a core says about a start: the mode and where to, never the key or the user id.
    const json doc = json::parse(document, nullptr, false);
    const auto field = [&](const char *key) {
        const auto it = doc.is_object() ? doc.find(key) : doc.end();
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string("?");
    };
    standin_log::info(std::string("starting tunnel in ") + (mode == Mode::Tun ? "VPN" : "SOCKS5") +
                      " mode: server " + field("server") + ", transport " + field("transport"));
    const std::string error = startTunnel(mode, document);
    if (!error.empty()) {
        standin_log::error("start failed: " + error);
        return error;
    }
    if (mode == Mode::Socks) standin_log::info("SOCKS5 proxy listening on " + listenAddr());
    standin_log::info("state: connecting -> connected");
    return error;
}

std::string StandinCore::startTunnel(Mode mode, const std::string &document)
{
    const json doc = json::parse(document, nullptr, false);
    if (!doc.is_object()) return "invalid config: not a JSON object";
    const auto server = doc.find("server");
    if (server == doc.end() || !server->is_string() || !isHostPort(server->get<std::string>()))
        return "invalid config: server must be host:port";
    for (const char *key : {"transport", "sni", "fingerprint", "user_id", "psk", "listen", "dns_upstream"}) {
        const auto it = doc.find(key);
        if (it != doc.end() && !it->is_string())
            return std::string("invalid config: ") + key + " must be a string";
    }
    for (const char *key : {"kill_switch", "system_kill_switch", "disable_ipv6"}) {
        const auto it = doc.find(key);
        if (it != doc.end() && !it->is_boolean())
            return std::string("invalid config: ") + key + " must be a boolean";
    }
    if (const auto dns = doc.find("dns_upstream"); dns != doc.end() && !isDnsUpstream(dns->get<std::string>()))
        return "invalid config: dns_upstream must be an IP address and port";
    const std::string listen = doc.value("listen", std::string("127.0.0.1:10800"));
    if (mode == Mode::Socks && !isListenAddress(listen)) return "invalid config: listen must be host:port";

    std::lock_guard listenerLock(listenerMutex_);
    bool serveSpeedEndpoint = false;
    {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::None) return "tunnel already running";
        mode_ = mode;
        startDocument_ = document;
        transport_ = doc.value("transport", std::string("tls"));
        listen_ = listen;
        killSwitch_ = doc.value("kill_switch", false);
        dnsUpstream_ = doc.value("dns_upstream", dnsUpstream_);
        startedAt_ = std::chrono::steady_clock::now();
        serveSpeedEndpoint = speedEndpointEnabled_;
    }
    if (mode == Mode::Socks) {
        if (const std::string error = listener_.start(listen); !error.empty()) {
            std::lock_guard lock(mutex_);
            mode_ = Mode::None;
            return "listen failed: " + error;
        }
    } else if (serveSpeedEndpoint) {
        speedEndpoint_.start();
    }
    return "";
}

std::string StandinCore::stop()
{
    const bool wasRunning = isRunning();
    if (wasRunning) standin_log::info("stopping tunnel");
    const std::string result = stopTunnel();
    if (wasRunning) standin_log::info("state: connected -> disconnected");
    return result;
}

std::string StandinCore::stopTunnel()
{
    std::lock_guard listenerLock(listenerMutex_);
    {
        std::lock_guard lock(mutex_);
        mode_ = Mode::None;
        connStateOverride_.reset();
    }
    listener_.stop();
    speedEndpoint_.stop();
    return "";
}

std::string StandinCore::stats()
{
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::None) return "{}";
    // Traffic grows steadily with the time since the start (about 12 KB/s up and 96 KB/s down), plus what
    // the SOCKS5 listener relayed.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt_)
            .count();
    ordered_json j;
    j["bytes_up"] = ms * 12 + static_cast<std::int64_t>(listener_.bytesUp() + speedEndpoint_.bytesUp());
    j["bytes_down"] = ms * 96 + static_cast<std::int64_t>(listener_.bytesDown() + speedEndpoint_.bytesDown());
    j["active_streams"] = 1;
    j["connection_count"] = 1;
    j["connected"] = true;
    j["conn_state"] = connStateOverride_.value_or("connected");
    j["kill_switch"] = killSwitch_;
    j["kill_switch_armed"] = killSwitch_ && killSwitchError_.empty();
    j["kill_switch_error"] = killSwitchError_;
    j["uptime_seconds"] = ms / 1000;
    j["transport"] = transport_;
    j["active_strategy"] = "";
    j["strategy_switches"] = 0;
    return j.dump();
}

std::string StandinCore::connectionState()
{
    std::lock_guard lock(mutex_);
    if (connStateOverride_) return *connStateOverride_;
    return mode_ == Mode::None ? "disconnected" : "connected";
}

bool StandinCore::isRunning()
{
    std::lock_guard lock(mutex_);
    return mode_ != Mode::None;
}

std::string StandinCore::listenAddr()
{
    std::lock_guard lock(mutex_);
    return mode_ == Mode::Socks ? listener_.address() : std::string();
}

std::string StandinCore::setKillSwitch(bool on)
{
    standin_log::info(std::string("kill switch ") + (on ? "on" : "off"));
    std::lock_guard lock(mutex_);
    killSwitch_ = on;
    return "";
}

std::string StandinCore::setDnsUpstream(const std::string &upstream)
{
    if (!isDnsUpstream(upstream)) {
        standin_log::error("invalid dns upstream: " + upstream);
        return "invalid dns upstream: " + upstream;
    }
    standin_log::info("DNS upstream " + upstream);
    std::lock_guard lock(mutex_);
    dnsUpstream_ = upstream;
    return "";
}

std::string StandinCore::updateSplitTunnel(const std::string &cidrsJson, const std::string &domainsJson)
{
    if (!isTextArray(cidrsJson) || !isTextArray(domainsJson)) {
        standin_log::error("invalid split tunnel: expected two JSON arrays of strings");
        return "invalid split tunnel: expected two JSON arrays of strings";
    }
    std::lock_guard lock(mutex_);
    splitCidrs_ = cidrsJson;
    splitDomains_ = domainsJson;
    return "";
}

std::string StandinCore::testConnection(const std::string &server, const std::string &sni,
                                        const std::string &fingerprint, const std::string *transport,
                                        const std::string *psk)
{
    ordered_json j;
    if (!isHostPort(server)) {
        j["latency_ms"] = -1;
        j["error"] = "invalid server address";
    } else if (transport && *transport == "obfs" && (!psk || psk->empty())) {
        j["latency_ms"] = -1;
        j["error"] = "obfs needs a pre-shared key";
    } else {
        // A stable made-up latency per server, so screens can sort by it.
        j["latency_ms"] = 20 + static_cast<int>(std::hash<std::string>{}(server) % 180);
    }
    return j.dump();
}

std::string StandinCore::policyStatus()
{
    std::lock_guard lock(mutex_);
    ordered_json j;
    j["active"] = !policyDisabled_;
    j["reason"] = policyDisabled_ ? "user_disabled" : "";
    j["bundle_rev"] = 7;
    int rules = 0;
    ordered_json categories = ordered_json::array();
    for (const auto &c : categories_) {
        ordered_json e;
        e["code"] = c.code;
        e["name"] = c.name;
        e["description"] = c.description;
        e["default_action"] = c.defaultAction;
        e["server_enabled"] = c.serverEnabled;
        e["user_override"] = c.userOverride ? ordered_json(*c.userOverride) : ordered_json(nullptr);
        e["action_override"] = "";
        e["rule_count"] = c.ruleCount;
        categories.push_back(std::move(e));
        if (c.userOverride.value_or(c.serverEnabled)) rules += c.ruleCount;
    }
    j["active_rule_count"] = policyDisabled_ ? 0 : rules;
    j["categories"] = std::move(categories);
    return j.dump();
}

std::string StandinCore::setPolicyCategoryEnabled(const std::string &code, bool enabled)
{
    std::lock_guard lock(mutex_);
    for (auto &c : categories_) {
        if (c.code == code) {
            c.userOverride = enabled;
            standin_log::info("policy category " + code + (enabled ? " on" : " off"));
            return "";
        }
    }
    standin_log::error("unknown policy category: " + code);
    return "unknown policy category: " + code;
}

std::string StandinCore::setUserPolicyOverlay(bool disabled, const std::string &overlayJson)
{
    if (!json::parse(overlayJson, nullptr, false).is_array()) return "invalid overlay: expected a JSON array";
    std::lock_guard lock(mutex_);
    policyDisabled_ = disabled;
    overlay_ = overlayJson;
    return "";
}

std::string StandinCore::installAutostart(const std::string &)
{
    std::lock_guard lock(mutex_);
    autostart_ = true;
    return "";
}

std::string StandinCore::uninstallAutostart()
{
    std::lock_guard lock(mutex_);
    autostart_ = false;
    return "";
}

bool StandinCore::isAutostartInstalled()
{
    std::lock_guard lock(mutex_);
    return autostart_;
}

std::string StandinCore::recoverNetworking()
{
    std::lock_guard lock(mutex_);
    ++recoverCount_;
    standin_log::info("network recovery: routes and DNS restored");
    return "";
}

std::string StandinCore::control(const std::string &document)
{
    const json doc = json::parse(document, nullptr, false);
    if (!doc.is_object()) return "control: not a JSON object";
    try {
        std::map<std::string, std::optional<StandinScript>> scripts;
        if (const auto it = doc.find("exports"); it != doc.end()) {
            for (const auto &[name, entry] : it->items())
                scripts[name] =
                    entry.is_null() ? std::nullopt : std::optional(StandinScript::fromJson(entry));
        }
        // A tunnel that ends on its own (its network or its server gone), as a real core's does: the
        // listener closes, the state is gone, and the core logs why.
        const auto drop = doc.find("drop");
        const bool dropping = drop != doc.end() && !drop->is_null();
        const std::string dropReason = dropping ? drop->get<std::string>() : std::string();
        std::unique_lock listenerLock(listenerMutex_, std::defer_lock);
        if (doc.value("reset", false) || dropping) {
            listenerLock.lock();
            listener_.stop();
            speedEndpoint_.stop();
        }
        std::lock_guard lock(mutex_);
        if (doc.value("reset", false)) resetLocked();
        if (dropping) {
            if (mode_ != Mode::None) {
                standin_log::error("tunnel ended: " + dropReason);
                standin_log::info("state: connected -> disconnected");
            }
            mode_ = Mode::None;
            connStateOverride_.reset();
        }
        if (const auto it = doc.find("release"); it != doc.end()) {
            // true ends every hang; an export's name ends only the hangs of that export.
            if (it->is_string()) {
                ++exportReleaseEpochs_[it->get<std::string>()];
                released_.notify_all();
            } else if (it->get<bool>()) {
                ++releaseEpoch_;
                released_.notify_all();
            }
        }
        for (auto &[name, script] : scripts) {
            if (script)
                scripts_[name] = *script;
            else
                scripts_.erase(name);
        }
        if (const auto it = doc.find("speed_endpoint"); it != doc.end())
            speedEndpointEnabled_ = it->get<bool>();
        if (const auto it = doc.find("running"); it != doc.end()) {
            const std::string mode = doc.value("mode", std::string("socks"));
            mode_ = !it->get<bool>() ? Mode::None : mode == "tun" ? Mode::Tun : Mode::Socks;
            startedAt_ = std::chrono::steady_clock::now();
        }
        if (const auto it = doc.find("conn_state"); it != doc.end()) {
            if (it->is_null())
                connStateOverride_.reset();
            else
                connStateOverride_ = it->get<std::string>();
            standin_log::info("state: " + connStateOverride_.value_or(mode_ == Mode::None ? "disconnected"
                                                                                          : "connected"));
        }
        if (const auto it = doc.find("kill_switch_error"); it != doc.end()) {
            killSwitchError_ = it->get<std::string>();
            if (!killSwitchError_.empty()) standin_log::error("kill switch: " + killSwitchError_);
        }
        if (const auto it = doc.find("autostart"); it != doc.end()) autostart_ = it->get<bool>();
        if (doc.value("clear_calls", false)) calls_.clear();
        if (const auto it = doc.find("call_limit"); it != doc.end()) {
            callLimit_ = std::max<std::size_t>(1, it->get<std::size_t>());
            while (calls_.size() > callLimit_)
                calls_.pop_front();
        }
    } catch (const std::exception &e) {
        return std::string("control: ") + e.what();
    }
    return "";
}

void StandinCore::effectDone()
{
    std::lock_guard lock(mutex_);
    ++effectsDone_;
}

std::string StandinCore::inspect()
{
    std::lock_guard lock(mutex_);
    json calls = json::array();
    for (const auto &call : calls_) {
        json args = json::array(), hexes = json::array();
        for (const auto &a : call.args) {
            if (a.isFlag) {
                args.push_back(a.flag);
                hexes.push_back(nullptr);
            } else if (a.text) {
                args.push_back(*a.text);
                hexes.push_back(hex(*a.text));
            } else {
                args.push_back(nullptr);
                hexes.push_back(nullptr);
            }
        }
        calls.push_back({{"export", call.exportName}, {"args", std::move(args)}, {"hex", std::move(hexes)}});
    }
    const char *mode = mode_ == Mode::Socks ? "socks" : mode_ == Mode::Tun ? "tun" : "";
    json j = {
        {"calls", std::move(calls)},
        {"unfreed", live_.size()},
        {"bad_frees", badFrees_},
        {"effects_done", effectsDone_},
        {"mode", mode},
        {"start_document", startDocument_},
        {"kill_switch", killSwitch_},
        {"dns_upstream", dnsUpstream_},
        {"split_cidrs", splitCidrs_},
        {"split_domains", splitDomains_},
        {"policy_disabled", policyDisabled_},
        {"overlay", overlay_},
        {"autostart", autostart_},
        {"recover_count", recoverCount_},
        {"speed_endpoint_ports", speedEndpoint_.listening()},
    };
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
