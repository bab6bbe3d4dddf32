#pragma once

#include <QString>

// The most of an outside text (the back end's, the core's, a file's) that a one-line item or a label
// lays out: a run without break opportunities costs the UI thread about the square of its length, and
// eliding lays the whole text out first. The models keep the whole text.
inline constexpr qsizetype kShownTextLength = 2000;
// The same for a text that wraps as a body (a ticket message): far above what people write (the
// support form sends at most 5,000 characters), low enough that a run without a break lays out well
// within a frame budget's tenth of a second.
inline constexpr qsizetype kShownBodyLength = 10000;

// The most marks in a row a shown text keeps (as many as a character in the stream-safe form of
// Unicode text carries), and the most of the other code points that grow one character (joiners,
// emoji modifiers, tag characters, emoji joined by a ZWJ): a letter under thousands of them costs as
// much to shape as a page of text.
inline constexpr int kShownMarks = 30;

// `text` as an item shows it: whole up to `limit` characters, else its first ones and "…". The cut
// falls between two characters a reader sees (grapheme clusters), and the embeddings, overrides and
// isolates the kept part opened are closed before the "…", so that it stands at the end of the text.
// A run of more than kShownMarks such code points ends the shown text before the first one past them,
// between code points. A surrogate pair is never split.
QString shownText(const QString &text, qsizetype limit);
