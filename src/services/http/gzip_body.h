#pragma once

#include <QByteArray>

#include <memory>

// Decodes a body sent with "Content-Encoding: gzip" as it arrives. Unlike Qt's own decoding it knows
// whether the stream ended as a gzip stream must: with its trailer, whose check sum and length match
// what came out. A body cut anywhere before that is not whole.
class GzipBody {
public:
    GzipBody();
    ~GzipBody();
    GzipBody(const GzipBody &) = delete;
    GzipBody &operator=(const GzipBody &) = delete;

    // Bytes of the stream as they came; decoded by take().
    void push(QByteArray compressed);
    // Input pushed and not yet decoded.
    bool pending() const;
    // Appends what the pending input gives, at most `most` bytes, so a small body that expands hugely
    // is never held whole before the reader's own limit sees it. False when the stream is damaged, or
    // bytes follow its end; the rest is then dropped.
    bool take(QByteArray &out, qsizetype most);
    // The stream ended properly (its trailer checked).
    bool ended() const { return ended_; }
    // A byte of it came: an empty body (a 204, a HEAD) has no stream to end.
    bool started() const { return started_; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    QByteArray input_;
    qsizetype taken_ = 0; // of input_
    bool started_ = false;
    bool ended_ = false;
    bool failed_ = false;
};
