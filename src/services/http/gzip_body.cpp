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

bool GzipBody::feed(QByteArrayView compressed, QByteArray &out)
{
    if (failed_) return false;
    if (compressed.isEmpty()) return true;
    started_ = true;
    if (ended_) return failed_ = true, false; // bytes after the stream
    z_stream &z = stream_->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    constexpr qsizetype chunk = 64 * 1024;
    for (;;) {
        const qsizetype before = out.size();
        out.resize(before + chunk);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        z.avail_out = uInt(chunk);
        const int result = inflate(&z, Z_NO_FLUSH);
        out.resize(before + (chunk - qsizetype(z.avail_out)));
        if (result == Z_STREAM_END) {
            ended_ = true;
            if (z.avail_in > 0) return failed_ = true, false;
            return true;
        }
        if (result == Z_BUF_ERROR) return true; // no progress without more input
        if (result != Z_OK) return failed_ = true, false;
        if (z.avail_out != 0) return true; // all taken, all given
    }
}
