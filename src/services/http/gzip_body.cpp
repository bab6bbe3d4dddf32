/*
 * Inflates a gzip stream piece by piece with zlib. push() queues compressed bytes, and take()
 * decodes from that queue into the caller's buffer, a bounded amount per call. The first error
 * sets failed_, after which push() ignores its input and take() returns false.
 */
#include "gzip_body.h"

#include <zlib.h>

struct GzipBody::Stream {
    z_stream z{};
    bool open = false;
};

GzipBody::GzipBody() : stream_(std::make_unique<Stream>())
{
    // 16 + the largest window: a gzip wrapper only, whose trailer zlib checks.
    stream_->open = inflateInit2(&stream_->z, 16 + MAX_WBITS) == Z_OK;
    failed_ = !stream_->open;
}

GzipBody::~GzipBody()
{
    if (stream_->open) inflateEnd(&stream_->z);
}

void GzipBody::push(QByteArray compressed)
{
    if (compressed.isEmpty() || failed_) return;
    started_ = true;
    // With the queue used up, the new buffer is taken over without a copy; otherwise the decoded
    // front is cut off first.
    if (taken_ == input_.size()) {
        input_ = std::move(compressed);
        taken_ = 0;
    } else {
        input_.remove(0, taken_);
        taken_ = 0;
        input_ += compressed;
    }
}

bool GzipBody::pending() const
{
    return !failed_ && taken_ < input_.size();
}

bool GzipBody::take(QByteArray &out, qsizetype most)
{
    const auto fail = [this] {
        failed_ = true;
        input_.clear();
        taken_ = 0;
        return false;
    };
    if (failed_) return false;
    if (!pending()) return true;
    if (ended_) return fail(); // bytes after the stream
    z_stream &z = stream_->z;
    // Set anew on each call, since push() may have replaced the buffer in between.
    z.next_in = reinterpret_cast<Bytef *>(input_.data() + taken_);
    z.avail_in = uInt(input_.size() - taken_);
    const qsizetype before = out.size();
    out.resize(before + most);
    z.next_out = reinterpret_cast<Bytef *>(out.data() + before);
    z.avail_out = uInt(most);
    const int result = inflate(&z, Z_NO_FLUSH);
    // Trims to what was written: with `most` 4096 and 1000 left over, out grows by 3096.
    out.resize(before + (most - qsizetype(z.avail_out)));
    taken_ = input_.size() - qsizetype(z.avail_in);
    if (result == Z_STREAM_END) {
        ended_ = true;
        return pending() ? fail() : true;
    }
    if (result == Z_OK || result == Z_BUF_ERROR) return true; // Z_BUF_ERROR: needs more input
    return fail();
}
