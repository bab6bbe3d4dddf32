// The stand-in core as naveth.dll, loaded the way the client loads the core on Windows: every export is
// called and its reply format checked, every returned text goes back through NavethFreeString, and a
// SOCKS5 client talks to the Winsock listener on loopback. Plain C++ and Win32, so that it runs under wine.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Running total over the whole program. main compares it before and after each case to print PASS
// or FAIL, and at the end it decides the exit code.
int failures = 0;

// A failed check is counted and printed but does not stop the case. The condition is handed back
// so that a caller can guard the steps that depend on it, as in `if (!CHECK(...)) return;`.
bool check(bool ok, const char *what, int line)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL line %d: %s\n", line, what);
    }
    return ok;
}
// Reports the text of the condition and the line it stands on. Loops over key names call check
// directly with the key as the text, because the macro would print the same expression for each
// key.
#define CHECK(cond) check((cond), #cond, __LINE__)

void note(const std::string &what)
{
    std::fprintf(stderr, "  %s\n", what.c_str());
}

// Serves the presence test alone; the calls further down look their names up by themselves. A new
// export has to be added here too if its presence is to be tested.
const char *const coreExports[] = {
    "NavethStartTunnel",      "NavethStartDesktopVPN",          "NavethStopTunnel",
    "NavethGetStats",         "NavethGetConnectionState",       "NavethIsRunning",
    "NavethGetListenAddr",    "NavethSetKillSwitch",            "NavethSetDNSUpstream",
    "NavethUpdateSplitTunnel", "NavethTestConnection",          "NavethTestConnectionFull",
    "NavethGetPolicyStatus",  "NavethSetPolicyCategoryEnabled", "NavethSetUserPolicyOverlay",
    "NavethInstallAutostart", "NavethUninstallAutostart",       "NavethIsAutostartInstalled",
    "NavethRecoverNetworking", "NavethFreeString",
};

// The loaded library. Every text result is copied and handed back at once, as the client does; the
// calls made are remembered to compare with what the core recorded.
class Core {
public:
    // Has to succeed before the other members are used: symbol searches dll_, and take calls free_
    // without testing it.
    bool load()
    {
        dll_ = LoadLibraryW(L"naveth.dll");
        if (!dll_) {
            std::fprintf(stderr, "LoadLibraryW(naveth.dll) failed: error %lu\n", GetLastError());
            return false;
        }
        free_ = reinterpret_cast<void (*)(char *)>(symbol("NavethFreeString"));
        return free_ != nullptr;
    }

    // Null when the library has no export of that name; the callers test for that before they
    // call.
    void *symbol(const char *name) const { return reinterpret_cast<void *>(GetProcAddress(dll_, name)); }

    // The argument types of the call become the function pointer's type, and nothing verifies them
    // against the export. A flag therefore has to be passed as std::int32_t, not as bool or a
    // wider integer, while a string literal decays to const char * because the parameters are
    // taken by value.
    template <typename... Args> std::string text(const char *name, Args... args)
    {
        // Remembered before the lookup, so the name of a missing export stays in `called` and the
        // comparison in recordedCalls fails as well.
        remember(name);
        auto *fn = reinterpret_cast<char *(*)(Args...)>(symbol(name));
        if (!check(fn != nullptr, name, __LINE__)) return {};
        return take(fn(args...));
    }

    std::int32_t int32(const char *name)
    {
        remember(name);
        auto *fn = reinterpret_cast<std::int32_t (*)()>(symbol(name));
        if (!check(fn != nullptr, name, __LINE__)) return 0;
        return fn();
    }

    // The text has to be copied before free_ gives the memory back to the core. A null result is
    // counted as a failure and becomes an empty text, so a following comparison with "" passes
    // although the failure has been recorded.
    std::string take(char *p)
    {
        if (!check(p != nullptr, "text result is not null", __LINE__)) return {};
        std::string copy(p);
        free_(p);
        return copy;
    }

    // Unlike parseObject, this throws when the reply is not JSON; inside a case, main catches that
    // and counts one failure.
    json inspect() { return json::parse(text("NavethStandinInspect")); }
    std::string control(const char *document) { return text("NavethStandinControl", document); }

    // The core's exports called so far, in order (the test-only ones are not recorded by the core).
    std::vector<std::string> called;

private:
    void remember(const char *name)
    {
        // rfind with position 0 can match at the very start only, which makes it a prefix test.
        if (std::string(name).rfind("NavethStandin", 0) != 0) called.emplace_back(name);
    }

    HMODULE dll_ = nullptr;
    void (*free_)(char *) = nullptr;
};

// Whether `j` has `key` with a value of the given kind.
enum class Kind { Integer, Number, Boolean, Text, TextOrNull, BooleanOrNull, Array };

// The key has to be present for every kind, so TextOrNull and BooleanOrNull accept an explicit
// null but not a missing key. Number is wider than Integer: 3 passes both, 3.5 passes Number only.
bool hasKind(const json &j, const char *key, Kind kind)
{
    const auto it = j.find(key);
    if (it == j.end()) return false;
    switch (kind) {
    case Kind::Integer: return it->is_number_integer();
    case Kind::Number: return it->is_number();
    case Kind::Boolean: return it->is_boolean();
    case Kind::Text: return it->is_string();
    case Kind::TextOrNull: return it->is_string() || it->is_null();
    case Kind::BooleanOrNull: return it->is_boolean() || it->is_null();
    case Kind::Array: return it->is_array();
    }
    return false;
}

json parseObject(const std::string &text, const char *what)
{
    // With exceptions switched off, a syntax error gives a discarded value, which is not an object
    // either. Broken text and a valid `[]` thus take the same path, and the empty object returned
    // lets the caller's key checks fail one by one instead of throwing.
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) {
        check(false, what, __LINE__);
        note("reply: " + text);
        return json::object();
    }
    return j;
}

// Fits a running tunnel only: the idle core answers `{}`, which has none of these keys. Additional
// keys go unnoticed.
void checkStats(const json &stats)
{
    for (const char *key : {"bytes_up", "bytes_down", "active_streams", "connection_count", "uptime_seconds",
                            "strategy_switches"})
        check(hasKind(stats, key, Kind::Integer), key, __LINE__);
    for (const char *key : {"connected", "kill_switch", "kill_switch_armed"})
        check(hasKind(stats, key, Kind::Boolean), key, __LINE__);
    for (const char *key : {"conn_state", "kill_switch_error", "transport", "active_strategy"})
        check(hasKind(stats, key, Kind::Text), key, __LINE__);
}

void checkPolicy(const json &policy)
{
    CHECK(hasKind(policy, "active", Kind::Boolean));
    CHECK(hasKind(policy, "reason", Kind::Text));
    CHECK(hasKind(policy, "bundle_rev", Kind::Number));
    CHECK(hasKind(policy, "active_rule_count", Kind::Integer));
    // `policy` is const, and operator[] on a const json must not be given a missing key, so the
    // array has to be established before it is indexed below.
    if (!CHECK(hasKind(policy, "categories", Kind::Array))) return;
    CHECK(!policy["categories"].empty());
    for (const auto &c : policy["categories"]) {
        // Skipping an entry that is not an object keeps it at one failure instead of a further
        // eight for its keys.
        if (!CHECK(c.is_object())) continue;
        for (const char *key : {"code", "name", "description", "default_action", "action_override"})
            check(hasKind(c, key, Kind::Text), key, __LINE__);
        CHECK(hasKind(c, "server_enabled", Kind::Boolean));
        CHECK(hasKind(c, "user_override", Kind::BooleanOrNull));
        CHECK(hasKind(c, "rule_count", Kind::Integer));
    }
}

void checkProbe(const std::string &reply, bool expectLatency)
{
    const json probe = parseObject(reply, "probe reply is a JSON object");
    // The lines below read latency_ms as an int without testing it again. A probe that worked has
    // a latency of 0 or more and no "error" key; one that failed has -1 and a text explaining it.
    if (!CHECK(hasKind(probe, "latency_ms", Kind::Integer))) return;
    if (expectLatency) {
        CHECK(probe["latency_ms"].get<int>() >= 0);
        CHECK(!probe.contains("error"));
    } else {
        CHECK(probe["latency_ms"].get<int>() == -1);
        CHECK(hasKind(probe, "error", Kind::Text));
    }
}

// --- a SOCKS5 client over Winsock -----------------------------------------------------------------------

class Socket {
public:
    // Never reports a failed connection by throwing: s_ stays or becomes INVALID_SOCKET and
    // connected() tells the outcome, which socksTunnel uses to see that a stopped listener is
    // gone. The port has to be numeric, since std::stoi throws on other text; socksTunnel checks
    // the digits beforehand.
    explicit Socket(const std::string &hostPort)
    {
        const auto colon = hostPort.rfind(':');
        if (colon == std::string::npos) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::stoi(hostPort.substr(colon + 1))));
        if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr) != 1) return;
        s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s_ == INVALID_SOCKET) return;
        // A listener that stops answering fails the test instead of hanging it.
        const DWORD timeoutMs = 5000;
        // Winsock reads this option as a DWORD of milliseconds, not as the timeval that POSIX
        // systems expect.
        setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeoutMs), sizeof timeoutMs);
        if (connect(s_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            closesocket(s_);
            // Marks the handle as gone, so that the destructor does not close it a second time.
            s_ = INVALID_SOCKET;
        }
    }
    ~Socket()
    {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    // A copy would hold the same handle, and both destructors would close it.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool connected() const { return s_ != INVALID_SOCKET; }

    bool send(const std::vector<unsigned char> &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // One call may accept only part of the data, so the loop goes on from `done`. The
            // leading :: is needed because the member of the same name hides the Winsock function.
            const int n = ::send(s_, reinterpret_cast<const char *>(bytes.data() + done),
                                 static_cast<int>(bytes.size() - done), 0);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly `size` bytes, or fewer when the peer closed or went quiet first.
    std::vector<unsigned char> receive(std::size_t size)
    {
        std::vector<unsigned char> bytes(size);
        std::size_t done = 0;
        while (done < size) {
            const int n = ::recv(s_, reinterpret_cast<char *>(bytes.data() + done), static_cast<int>(size - done), 0);
            // 0 means that the peer closed; a negative value is an error or the receive timeout.
            // Both end the loop with what has arrived so far.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Cuts off the zero bytes that were never filled, so that the size tells the caller how
        // much really arrived.
        bytes.resize(done);
        return bytes;
    }

    // True when the peer closes the connection (rather than sending more or going quiet).
    bool closedByPeer()
    {
        char c;
        // recv gives 0 only for an orderly close. An unexpected byte gives 1, and a timeout or a
        // reset gives a negative value, so these all count as not closed.
        return ::recv(s_, &c, 1, 0) == 0;
    }

private:
    SOCKET s_ = INVALID_SOCKET;
};

// Greets without authentication and asks to CONNECT to `target` (address type byte, address, port);
// answers the reply code, or -1 when the exchange broke off.
int socksConnect(Socket &s, const std::vector<unsigned char> &target)
{
    // Version 5, one method offered, method 0 for no authentication; the listener accepts it with
    // {5, 0}.
    if (!s.send({5, 1, 0})) return -1;
    if (s.receive(2) != std::vector<unsigned char>{5, 0}) return -1;
    // Version 5, command 1 for CONNECT and a reserved zero; the target supplies the rest of the
    // request.
    std::vector<unsigned char> request{5, 1, 0};
    request.insert(request.end(), target.begin(), target.end());
    if (!s.send(request)) return -1;
    const auto reply = s.receive(10); // the listener answers with an IPv4 bound address
    // Ten bytes are four of header, four of IPv4 address and two of port. Byte 3 is the address
    // type, where 1 stands for IPv4, and byte 1 is the reply code handed to the caller.
    if (reply.size() != 10 || reply[0] != 5 || reply[3] != 1) return -1;
    return reply[1];
}

void socksThroughListener(const std::string &listen)
{
    {
        // The in-tunnel speed-test echo: 198.18.0.1 port 3, a 4-byte header, then what is sent comes back.
        Socket s(listen);
        if (!CHECK(s.connected())) return;
        CHECK(socksConnect(s, {1, 198, 18, 0, 1, 0, 3}) == 0);
        // The four header bytes are not echoed, so the first bytes to come back must already be
        // the payload.
        CHECK(s.send({0, 1, 0, 0, 'p', 'i', 'n', 'g'}));
        CHECK(s.receive(4) == (std::vector<unsigned char>{'p', 'i', 'n', 'g'}));
    }
    // Nothing else is served, so nothing leaves the machine: reply 2, then the connection ends.
    const std::vector<std::vector<unsigned char>> refused{
        {1, 93, 184, 216, 34, 0, 3},                                 // another address, the echo port
        {1, 198, 18, 0, 1, 0, 80},                                   // the endpoint, another port
        {3, 11, 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm', 0, 3}, // a domain name
    };
    // Each target gets a connection of its own, because the listener is expected to close after
    // refusing. Ports are two bytes, high byte first, so {0, 80} is 80; a domain name is preceded
    // by its length, 11 for example.com.
    for (const auto &target : refused) {
        Socket s(listen);
        if (!CHECK(s.connected())) continue;
        CHECK(socksConnect(s, target) == 2);
        CHECK(s.closedByPeer());
    }
}

// --- the cases ------------------------------------------------------------------------------------------

void allExportsPresent(Core &core)
{
    // Looks the names up without calling them, so nothing is added to `called` and the later
    // comparison with the core's record is not disturbed.
    for (const char *name : coreExports)
        check(core.symbol(name) != nullptr, name, __LINE__);
    CHECK(core.symbol("NavethStandinControl") != nullptr);
    CHECK(core.symbol("NavethStandinInspect") != nullptr);
}

// Relies on running after the reset in main and before a case that starts a tunnel or installs
// autostart.
void idleCore(Core &core)
{
    CHECK(core.text("NavethGetStats") == "{}");
    CHECK(core.text("NavethGetConnectionState") == "disconnected");
    CHECK(core.int32("NavethIsRunning") == 0);
    CHECK(core.text("NavethGetListenAddr") == "");
    CHECK(core.int32("NavethIsAutostartInstalled") == 0);
    checkPolicy(parseObject(core.text("NavethGetPolicyStatus"), "policy status is a JSON object"));
}

void socksTunnel(Core &core)
{
    // An empty text means success and other text is the error. Both refused starts must leave the
    // core stopped, or the valid start below would meet a running tunnel.
    CHECK(!core.text("NavethStartTunnel", "not json").empty());
    CHECK(!core.text("NavethStartTunnel", R"({"server":"no port"})").empty());
    // Port 0 lets the system pick a free port, so the real one has to be asked for with
    // NavethGetListenAddr.
    const std::string started =
        core.text("NavethStartTunnel", R"({"server":"vpn.example:443","transport":"tls","listen":"127.0.0.1:0"})");
    if (!CHECK(started.empty())) note("start: " + started);
    CHECK(core.int32("NavethIsRunning") != 0);
    CHECK(core.text("NavethGetConnectionState") == "connected");
    CHECK(!core.text("NavethStartDesktopVPN", R"({"server":"vpn.example:443"})").empty()); // already running

    const std::string listen = core.text("NavethGetListenAddr");
    const auto colon = listen.rfind(':');
    // The search for a non-digit also finds nothing when the port is empty, so the comparison with
    // size() is needed to refuse an address that ends in its colon.
    if (!CHECK(colon != std::string::npos && listen.substr(0, colon) == "127.0.0.1" &&
               listen.find_first_not_of("0123456789", colon + 1) == std::string::npos && colon + 1 < listen.size()))
        note("listen address: " + listen);
    else
        socksThroughListener(listen);

    const json stats = parseObject(core.text("NavethGetStats"), "stats are a JSON object");
    checkStats(stats);
    // The defaults are chosen to fail: a missing key gives false or an empty text. A value of
    // another type throws, which main counts as a failure of the case.
    CHECK(stats.value("connected", false));
    CHECK(stats.value("conn_state", "") == "connected");
    CHECK(stats.value("transport", "") == "tls");

    CHECK(core.text("NavethStopTunnel") == "");
    CHECK(core.int32("NavethIsRunning") == 0);
    CHECK(core.text("NavethGetListenAddr") == "");
    CHECK(core.text("NavethGetStats") == "{}");
    // `listen` was read before the stop and still names the old port, so a refused connection
    // shows that the listener itself has gone, not just its address in the reply.
    if (colon != std::string::npos) {
        Socket late(listen);
        CHECK(!late.connected());
    }
}

// Needs the previous case to have stopped its tunnel, since a start is refused while one is
// running, and stops its own at the end.
void tunTunnel(Core &core)
{
    CHECK(core.text("NavethStartDesktopVPN", R"({"server":"vpn.example:443","transport":"quic"})") == "");
    CHECK(core.int32("NavethIsRunning") != 0);
    CHECK(core.text("NavethGetListenAddr") == ""); // no SOCKS5 listener in TUN mode
    const json stats = parseObject(core.text("NavethGetStats"), "stats are a JSON object");
    checkStats(stats);
    CHECK(stats.value("transport", "") == "quic");
    CHECK(core.text("NavethStopTunnel") == "");
}

void commands(Core &core)
{
    CHECK(core.text("NavethSetKillSwitch", std::int32_t{1}) == "");
    CHECK(core.text("NavethSetDNSUpstream", "9.9.9.9:53") == "");
    CHECK(!core.text("NavethSetDNSUpstream", "not an address").empty());
    // Texts reach the core as their UTF-8 bytes.
    CHECK(core.text("NavethUpdateSplitTunnel", R"(["10.0.0.0/8"])", u8R"(["bücher.example"])") == "");
    // Well-formed JSON of the wrong shape, an object where a list belongs, has to be refused as
    // well.
    CHECK(!core.text("NavethUpdateSplitTunnel", "{}", "[]").empty());

    checkProbe(core.text("NavethTestConnection", "vpn.example:443", "www.example.com", "chrome"), true);
    checkProbe(core.text("NavethTestConnection", "no port", "", ""), false);
    checkProbe(core.text("NavethTestConnectionFull", "vpn.example:443", "www.example.com", "chrome", "obfs", "k3y"),
               true);
    checkProbe(core.text("NavethTestConnectionFull", "vpn.example:443", "", "", "obfs", ""), false);

    CHECK(core.text("NavethSetPolicyCategoryEnabled", "streaming", std::int32_t{1}) == "");
    CHECK(!core.text("NavethSetPolicyCategoryEnabled", "no-such-category", std::int32_t{0}).empty());
    CHECK(core.text("NavethSetUserPolicyOverlay", std::int32_t{1}, "[]") == "");
    // The refused call carries the opposite flag, so the check of `active` below also shows that
    // it did not undo the accepted call before it.
    CHECK(!core.text("NavethSetUserPolicyOverlay", std::int32_t{0}, "{}").empty());
    const json policy = parseObject(core.text("NavethGetPolicyStatus"), "policy status is a JSON object");
    checkPolicy(policy);
    CHECK(policy.value("active", true) == false); // switched off by the overlay call
    // Stays false when the category is missing. The override is compared as a JSON value, so null
    // simply differs from true instead of throwing.
    bool streamingOn = false;
    for (const auto &c : policy.value("categories", json::array()))
        if (c.value("code", "") == "streaming") streamingOn = c.value("user_override", json()) == json(true);
    CHECK(streamingOn);

    CHECK(core.text("NavethInstallAutostart", "") == "");
    CHECK(core.int32("NavethIsAutostartInstalled") != 0);
    CHECK(core.text("NavethUninstallAutostart") == "");
    CHECK(core.int32("NavethIsAutostartInstalled") == 0);
    CHECK(core.text("NavethRecoverNetworking") == "");

    // Compares the core's own state with the accepted calls above. The DNS address must have
    // survived the refused one, the domain list is compared as exact text, and a recover count of
    // 1 relies on the reset in main.
    const json state = core.inspect();
    CHECK(state.value("kill_switch", false));
    CHECK(state.value("dns_upstream", "") == "9.9.9.9:53");
    CHECK(state.value("split_domains", "") == u8R"(["bücher.example"])");
    CHECK(state.value("recover_count", 0) == 1);
}

// A text stays counted by the core until it comes back through NavethFreeString, once.
void freeStringBookkeeping(Core &core)
{
    // Goes around text(), which would free the result at once, and therefore has to add the call
    // to `called` by hand.
    auto *getStats = reinterpret_cast<char *(*)()>(core.symbol("NavethGetStats"));
    if (!CHECK(getStats != nullptr)) return;
    core.called.emplace_back("NavethGetStats");
    char *held = getStats();
    // The inspection returns a text of its own, yet 1 is expected: the reply does not count
    // itself, only `held`.
    CHECK(core.inspect().value("unfreed", -1) == 1);
    core.take(held);
    const json state = core.inspect();
    CHECK(state.value("unfreed", -1) == 0);
    CHECK(state.value("bad_frees", -1) == 0);
}

// The core saw each call this program made, in order, with the int32 flags as they were passed.
void recordedCalls(Core &core)
{
    // Has to be the last case, as it compares the whole history since the reset with every name
    // collected in `called`.
    const json calls = core.inspect().value("calls", json::array());
    std::vector<std::string> seen;
    for (const auto &c : calls)
        seen.push_back(c.value("export", ""));
    if (!CHECK(seen == core.called)) {
        note("made " + std::to_string(core.called.size()) + " calls, the core recorded " +
             std::to_string(seen.size()));
        return;
    }
    // Finds the first call of that name. For exports called twice, such as
    // NavethSetPolicyCategoryEnabled, that is the accepted call and not the refused one after it.
    const auto argsOf = [&](const char *name) {
        for (const auto &c : calls)
            if (c.value("export", "") == name) return c.value("args", json::array());
        return json::array();
    };
    CHECK(argsOf("NavethSetKillSwitch") == json::parse("[1]"));
    CHECK(argsOf("NavethSetPolicyCategoryEnabled") == json::parse(R"(["streaming",1])"));
    CHECK(argsOf("NavethSetUserPolicyOverlay") == json::parse(R"([1,"[]"])"));
    CHECK(argsOf("NavethTestConnectionFull") ==
          json::parse(R"(["vpn.example:443","www.example.com","chrome","obfs","k3y"])"));
    CHECK(argsOf("NavethInstallAutostart") == json::parse(R"([""])"));
}

} // namespace

// Exits with 0 when all checks passed, 1 when some failed and 2 when the tests could not begin.
int main()
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        std::fprintf(stderr, "WSAStartup failed\n");
        return 2;
    }
    Core core;
    if (!core.load()) return 2;
    // Clears what the core holds before the first case, since the idle checks, the counters and
    // the call list all assume a fresh start.
    if (core.control(R"({"reset": true})") != "") {
        std::fprintf(stderr, "the core refused the reset\n");
        return 2;
    }

    // The order matters: idleCore needs an untouched core and recordedCalls needs the calls of the
    // cases before it.
    const std::pair<const char *, void (*)(Core &)> cases[] = {
        {"allExportsPresent", allExportsPresent},
        {"idleCore", idleCore},
        {"socksTunnel", socksTunnel},
        {"tunTunnel", tunTunnel},
        {"commands", commands},
        {"freeStringBookkeeping", freeStringBookkeeping},
        {"recordedCalls", recordedCalls},
    };
    for (const auto &[name, run] : cases) {
        const int before = failures;
        try {
            run(core);
        } catch (const std::exception &e) {
            ++failures;
            std::fprintf(stderr, "FAIL %s threw: %s\n", name, e.what());
        }
        std::printf("%s %s\n", failures == before ? "PASS" : "FAIL", name);
    }
    // The last word on the texts: all of them came back, none twice.
    const json state = core.inspect();
    // A missing counter gives -1 and so fails too. These checks belong to no case, but they still
    // raise the total and with it the exit code.
    CHECK(state.value("unfreed", -1) == 0);
    CHECK(state.value("bad_frees", -1) == 0);

    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
    WSACleanup();
    return failures ? 1 : 0;
}
