#pragma once

#include <QtGlobal>

#include <chrono>
#include <vector>

// Every interval and time limit of the client in one place, so tests can shrink them. The defaults are
// the production values (pinned by a test).
struct Timings {
    using ms = std::chrono::milliseconds;

    // Tunnel
    ms statsPoll{1000};
    ms connectivityCheck{5000};
    ms sleepHeartbeat{10000};
    std::chrono::microseconds wakeGap{30'000'000};
    ms startTimeout{20000};
    ms stopTimeout{20000};
    ms killSwitchTimeout{20000};
    ms recoverNetworkingTimeout{10000};
    ms latencyProbeDelay{3000};
    ms probeTimeout{15000};
    ms policyStatusPoll{10000};

    // Back end
    ms httpHeadTimeout{15000};
    ms bodyStallTimeout{30000}; // a buffered reply's body that sends no byte this long fails
    // Every buffered back-end call, head and body; the configuration and the locations get the larger.
    ms wholeRequestTimeout{15000};
    ms largeRequestTimeout{60000};
    ms tokenRefreshMargin{60000};
    ms rejectionWindow{90000};
    ms configRefresh{300000};
    ms streamFetchSpacing{2000}; // event-driven configuration fetches start at least this far apart
    ms binderMinFetchInterval{30000};
    ms errorReportTimeout{5000};
    ms signOutStepTimeout{6000};
    ms logoutTimeout{4000};
    std::vector<ms> eventStreamBackoff{ms{1000}, ms{2000}, ms{4000}, ms{8000}, ms{16000}, ms{30000}};
    ms announcementsPoll{60000};
    ms supportUnreadPoll{60000};
    ms updateCheckMinInterval{6 * 3600 * 1000};

    // Platform
    ms secretServiceTimeout{5000};
    // Until the secret service first answers in a run: a keyring still starting (or paused) is slow,
    // not empty.
    ms secretServiceFirstAnswer{15000};
    // A preferences file that could not be opened at start is tried again this often until it opens.
    ms preferencesReadAgain{1000};

    // Shell
    ms themeCheck{4000};

    // Screens
    ms qrLoginPoll{3000};
    ms qrLoginCountdown{1000};

    static const Timings &current();
    // Tests only.
    static void set(const Timings &timings);
    static void reset();
};

// The most body bytes the client buffers from one back-end reply; a longer reply is refused while it
// arrives. Tests shrink them.
struct ReplyLimits {
    qint64 largeReplyBytes = 16 * 1024 * 1024; // the configuration and the locations
    qint64 replyBytes = 1024 * 1024;           // every other buffered reply

    static const ReplyLimits &current();
    // Tests only.
    static void set(const ReplyLimits &limits);
    static void reset();
};
