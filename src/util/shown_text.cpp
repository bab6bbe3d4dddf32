#include "util/shown_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

constexpr char16_t kPdf = 0x202C; // closes an embedding or an override
constexpr char16_t kPdi = 0x2069; // closes an isolate

bool opensEmbedding(char16_t c) { return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E; }
bool opensIsolate(char16_t c) { return c >= 0x2066 && c <= 0x2068; }
bool endsParagraph(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2029 || (c >= 0x1C && c <= 0x1E); }

// The closers of what `kept` leaves open, innermost first, as the bidirectional algorithm pairs them.
QString closersOf(QStringView kept)
{
    std::vector<char16_t> open; // the closer each open initiator needs
    for (const QChar ch : kept) {
        const char16_t c = ch.unicode();
        if (opensEmbedding(c)) {
            open.push_back(kPdf);
        } else if (opensIsolate(c)) {
            open.push_back(kPdi);
        } else if (c == kPdf) {
            // Closes the innermost embedding, not one outside an open isolate.
            if (!open.empty() && open.back() == kPdf) open.pop_back();
        } else if (c == kPdi) {
            // Closes the innermost isolate and every embedding opened inside it; none open: ignored.
            auto isolate = open.end();
            for (auto it = open.begin(); it != open.end(); ++it)
                if (*it == kPdi) isolate = it;
            if (isolate != open.end()) open.erase(isolate, open.end());
        } else if (endsParagraph(c)) {
            open.clear();
        }
    }
    QString closers;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        closers.append(QChar(*it));
    return closers;
}

constexpr char32_t kZwj = 0x200D;
// The most emoji sequences' joins a shown text keeps (a skin-tone modifier, a tag character, an emoji
// joined on by a ZWJ), wherever they stand: each sequence costs the shaper a fallback of its own, some
// tenths of a millisecond, where a lone emoji costs next to nothing.
constexpr int kShownEmojiJoins = 200;

bool isEmojiModifier(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool isTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }
bool joinsEmoji(char32_t c, char32_t before)
{
    return before == kZwj && QChar::category(c) == QChar::Symbol_Other;
}

// A code point that grows the character before it rather than starting one: a mark, a joiner, an
// emoji modifier or tag character, or an emoji joined on by a ZWJ.
bool extendsCharacter(char32_t c, char32_t before)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
        return true;
    return c == 0x200C || c == kZwj || isEmojiModifier(c) || isTag(c) || joinsEmoji(c, before);
}

// Where, within the first `limit` units, a run of extenders grows past kShownMarks or the emoji
// sequences' joins past kShownEmojiJoins; -1 when neither does. A join by a ZWJ ends the text before
// the ZWJ.
qsizetype extenderFlood(const QString &text, qsizetype limit)
{
    int run = 0;
    int joins = 0;
    char32_t before = 0;
    const qsizetype end = std::min(text.size(), limit);
    for (qsizetype i = 0; i < end;) {
        const qsizetype at = i;
        char32_t c = text.at(i++).unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i++).unicode());
        run = extendsCharacter(c, before) ? run + 1 : 0;
        if (run > kShownMarks) return at;
        const bool joined = joinsEmoji(c, before);
        if ((joined || isEmojiModifier(c) || isTag(c)) && ++joins > kShownEmojiJoins) return joined ? at - 1 : at;
        before = c;
    }
    return -1;
}

QString withEnd(QStringView kept)
{
    return kept.toString() + closersOf(kept) + u'\u2026';
}

} // namespace

QString shownText(const QString &text, qsizetype limit)
{
    // One character under thousands of extenders costs as much to shape as a page: the text ends
    // before the ones past the first kShownMarks.
    if (const qsizetype flood = extenderFlood(text, limit); flood >= 0)
        return withEnd(QStringView(text).left(flood));
    if (text.size() <= limit) return text;
    // A boundary depends on what comes before it and on the code point after it, never further on:
    // the finder reads only the part that matters, however long the text.
    const QString head = text.left(limit + 2);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
    graphemes.setPosition(int(limit));
    qsizetype cut = graphemes.isAtBoundary() ? limit : graphemes.toPreviousBoundary();
    if (cut <= 0) cut = limit;
    // The finder of complex scripts (Thai, Devanagari) finds boundaries inside a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
    return withEnd(QStringView(text).left(cut));
}
