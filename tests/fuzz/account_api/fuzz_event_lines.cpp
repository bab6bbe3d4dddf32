// The event-stream line splitter: however the body is cut into pieces, the lines (and whether it
// fails) are the same as for the body in one piece.
#include "event_line_splitter.h"
#include "services/http/backend_error.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome {
    QStringList lines;
    bool failed = false;
};

Outcome split(QByteArrayView body, std::uint8_t cut)
{
    Outcome out;
    EventLineSplitter splitter;
    try {
        qsizetype at = 0;
        while (at < body.size()) {
            const qsizetype length = cut == 0 ? body.size() : 1 + (at * 7 + cut) % cut;
            out.lines += splitter.feed(body.sliced(at, std::min(length, body.size() - at)));
            at += length;
        }
        out.lines += splitter.finish();
    } catch (const FormatError &) {
        out.failed = true;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    const QByteArrayView body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const Outcome whole = split(body, 0);
    const Outcome pieces = split(body, data[0]);
    if (whole.failed != pieces.failed) std::abort();
    // A failure may come a piece later, so only complete runs must agree line for line.
    if (!whole.failed && whole.lines != pieces.lines) std::abort();
    for (const QString &line : whole.lines) {
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) std::abort();
        EventLineSplitter::eventName(line);
    }
    return 0;
}
