// The C interface of the core, answered by the in-memory simulation.
#include "standin_core.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#define NAVETH_EXPORT extern "C" __declspec(dllexport)
#else
#define NAVETH_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// A null pointer leaves `text` unset, which is how anyNull() tells it from an empty string: ""
// counts as a given argument.
StandinArg text(const char *s)
{
    StandinArg a;
    if (s) a.text = std::string(s);
    return a;
}

StandinArg flag(std::int32_t v)
{
    StandinArg a;
    // Keeps anyNull() from taking the unset text of a number for a null pointer.
    a.isFlag = true;
    a.flag = v;
    return a;
}

bool anyNull(const std::vector<StandinArg> &args)
{
    for (const auto &a : args)
        if (!a.isFlag && !a.text) return true;
    return false;
}

// Records the call, applies its script, and otherwise answers what `work` returns.
template <typename Work> char *textCall(const char *name, std::vector<StandinArg> args, Work &&work)
{
    auto &core = StandinCore::instance();
    const bool nullArgument = anyNull(args);
    const auto script = core.enter(name, args);
    // A negative effectAfterMs means no early effect; 0 does the work at once and delays only the
    // answer. A null argument never takes this branch, since work() would be handed the null
    // pointer.
    if (script && script->effectAfterMs >= 0 && !nullArgument) {
        // What a real core does when its call is slow to return: the work is done, the answer comes later.
        std::this_thread::sleep_for(std::chrono::milliseconds(script->effectAfterMs));
        std::string result = work();
        core.effectDone();
        core.waitOut(*script);
        // A scripted reply replaces only the answer here; work() has already run.
        return core.allocate(script->reply ? *script->reply : result);
    }
    // Without an early effect, a scripted reply or null reply returns before work() runs, so the
    // call has no effect of its own. A script that only delays falls through to the normal answer.
    if (script) {
        core.waitOut(*script);
        if (script->nullReply) return nullptr;
        if (script->reply) return core.allocate(*script->reply);
    }
    // Checked after the script, so a scripted reply wins over it, and before work(), whose lambdas
    // pass the raw pointers on.
    if (nullArgument) return core.allocate("null argument");
    return core.allocate(work());
}

// Same order as textCall(), without arguments or an early effect: record, wait, then a scripted
// result or work(). A scripted result goes out unchanged, while that of work() becomes 1 or 0.
template <typename Work> std::int32_t intCall(const char *name, Work &&work)
{
    auto &core = StandinCore::instance();
    const auto script = core.enter(name, {});
    if (script) {
        core.waitOut(*script);
        if (script->result) return *script->result;
    }
    return work() ? 1 : 0;
}

std::string str(const char *s)
{
    return s ? std::string(s) : std::string();
}

} // namespace

// The lambda reads configJson only when work() runs, possibly after a scripted sleep, so the
// caller's string must stay valid until the call returns. The same holds for the other calls that
// take strings.
NAVETH_EXPORT char *NavethStartTunnel(const char *configJson)
{
    return textCall("NavethStartTunnel", {text(configJson)},
                    [&] { return StandinCore::instance().start(StandinCore::Mode::Socks, configJson); });
}

NAVETH_EXPORT char *NavethStartDesktopVPN(const char *configJson)
{
    return textCall("NavethStartDesktopVPN", {text(configJson)},
                    [&] { return StandinCore::instance().start(StandinCore::Mode::Tun, configJson); });
}

NAVETH_EXPORT char *NavethStopTunnel()
{
    return textCall("NavethStopTunnel", {}, [] { return StandinCore::instance().stop(); });
}

NAVETH_EXPORT char *NavethGetStats()
{
    return textCall("NavethGetStats", {}, [] { return StandinCore::instance().stats(); });
}

NAVETH_EXPORT char *NavethGetConnectionState()
{
    return textCall("NavethGetConnectionState", {}, [] { return StandinCore::instance().connectionState(); });
}

NAVETH_EXPORT std::int32_t NavethIsRunning()
{
    return intCall("NavethIsRunning", [] { return StandinCore::instance().isRunning(); });
}

#ifndef NAVETH_STANDIN_WITHOUT_LISTEN_ADDR
// Defining the macro leaves this symbol out of the library, so looking it up by name fails.
NAVETH_EXPORT char *NavethGetListenAddr()
{
    return textCall("NavethGetListenAddr", {}, [] { return StandinCore::instance().listenAddr(); });
}
#endif

NAVETH_EXPORT char *NavethSetKillSwitch(std::int32_t on)
{
    // Any nonzero value switches it on, but the argument given to enter() keeps the raw number: 2
    // is passed there as 2 and applied as true.
    return textCall("NavethSetKillSwitch", {flag(on)},
                    [&] { return StandinCore::instance().setKillSwitch(on != 0); });
}

NAVETH_EXPORT char *NavethSetDNSUpstream(const char *upstream)
{
    return textCall("NavethSetDNSUpstream", {text(upstream)},
                    [&] { return StandinCore::instance().setDnsUpstream(upstream); });
}

NAVETH_EXPORT char *NavethUpdateSplitTunnel(const char *cidrsJson, const char *domainsJson)
{
    return textCall("NavethUpdateSplitTunnel", {text(cidrsJson), text(domainsJson)},
                    [&] { return StandinCore::instance().updateSplitTunnel(cidrsJson, domainsJson); });
}

NAVETH_EXPORT char *NavethTestConnection(const char *server, const char *sni, const char *fingerprint)
{
    return textCall("NavethTestConnection", {text(server), text(sni), text(fingerprint)}, [&] {
        // The two null pointers mark the transport and psk as not given; NavethTestConnectionFull
        // passes pointers to strings instead, even for empty ones.
        return StandinCore::instance().testConnection(server, sni, fingerprint, nullptr, nullptr);
    });
}

NAVETH_EXPORT char *NavethTestConnectionFull(const char *server, const char *sni, const char *fingerprint,
                                             const char *transport, const char *psk)
{
    return textCall("NavethTestConnectionFull",
                    {text(server), text(sni), text(fingerprint), text(transport), text(psk)}, [&] {
                        // Both strings must outlive the testConnection() call, which takes their
                        // addresses. Null arguments never get this far, as textCall() answers
                        // those itself.
                        const std::string t = str(transport), k = str(psk);
                        return StandinCore::instance().testConnection(server, sni, fingerprint, &t, &k);
                    });
}

NAVETH_EXPORT char *NavethGetPolicyStatus()
{
    return textCall("NavethGetPolicyStatus", {}, [] { return StandinCore::instance().policyStatus(); });
}

NAVETH_EXPORT char *NavethSetPolicyCategoryEnabled(const char *code, std::int32_t enabled)
{
    return textCall("NavethSetPolicyCategoryEnabled", {text(code), flag(enabled)},
                    [&] { return StandinCore::instance().setPolicyCategoryEnabled(code, enabled != 0); });
}

NAVETH_EXPORT char *NavethSetUserPolicyOverlay(std::int32_t disabled, const char *overlayJson)
{
    // overlayJson must be non-null even when `disabled` is nonzero: the null check covers each
    // string argument, whatever the flag says.
    return textCall("NavethSetUserPolicyOverlay", {flag(disabled), text(overlayJson)},
                    [&] { return StandinCore::instance().setUserPolicyOverlay(disabled != 0, overlayJson); });
}

NAVETH_EXPORT char *NavethInstallAutostart(const char *argument)
{
    return textCall("NavethInstallAutostart", {text(argument)},
                    [&] { return StandinCore::instance().installAutostart(argument); });
}

NAVETH_EXPORT char *NavethUninstallAutostart()
{
    return textCall("NavethUninstallAutostart", {},
                    [] { return StandinCore::instance().uninstallAutostart(); });
}

NAVETH_EXPORT std::int32_t NavethIsAutostartInstalled()
{
    return intCall("NavethIsAutostartInstalled",
                   [] { return StandinCore::instance().isAutostartInstalled(); });
}

NAVETH_EXPORT char *NavethRecoverNetworking()
{
    return textCall("NavethRecoverNetworking", {},
                    [] { return StandinCore::instance().recoverNetworking(); });
}

// Takes back the strings made by allocate(), so a caller hands them here and not to free().
NAVETH_EXPORT void NavethFreeString(char *s)
{
    StandinCore::instance().freeString(s);
}

// Test-only: scripts the simulation. Answers "" or what was wrong with the control document.
NAVETH_EXPORT char *NavethStandinControl(const char *json)
{
    // Skips textCall(), so a control call is neither passed to enter() nor held up by a script. A
    // null document gets an error text without reaching control().
    auto &core = StandinCore::instance();
    return core.allocate(json ? core.control(json) : "control: null argument");
}

// Test-only: the recorded calls and the simulation's state as a JSON object.
NAVETH_EXPORT char *NavethStandinInspect()
{
    auto &core = StandinCore::instance();
    return core.allocate(core.inspect());
}
