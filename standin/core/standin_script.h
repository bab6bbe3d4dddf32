#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// What a test has scripted for one export. Every field is optional; an export without a script does
// its ordinary work.
struct StandinScript {
    int delayMs = 0;                    // wait this long before answering
    bool hang = false;                  // wait until the test sends {"release": true}
    std::optional<std::string> reply;   // answer these bytes instead of doing the work
    bool nullReply = false;             // answer a null pointer
    std::optional<std::int32_t> result; // the two int32 exports: answer this value
    int times = -1;                     // how many calls the script covers; -1 = every call
    int effectAfterMs = -1;             // >= 0: do the work this long after the call came in, then wait
                                        // out delay_ms and hang before answering with its result
    std::uint64_t releaseEpoch = 0;     // set when a call enters: its hang ends at the next release
    std::string exportName;             // set when a call enters, with the release count of its export
    std::uint64_t exportReleaseEpoch = 0; // ...which a release of that export alone moves on

    // Reads one entry of the control document's "exports" object. Throws on a malformed entry.
    static StandinScript fromJson(const nlohmann::json &j);

    // True when the script replaces the export's own answer.
    bool replacesAnswer() const { return reply.has_value() || nullReply || result.has_value(); }
};
