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

    // The bytes that `compressed` gives. False when the stream is damaged, or bytes follow its end.
    bool feed(QByteArrayView compressed, QByteArray &out);
    // The stream ended properly (its trailer checked).
    bool ended() const { return ended_; }
    // A byte of it came: an empty body (a 204, a HEAD) has no stream to end.
    bool started() const { return started_; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    bool started_ = false;
    bool ended_ = false;
    bool failed_ = false;
};
