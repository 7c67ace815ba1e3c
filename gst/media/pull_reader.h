// The element's own random-access view of the upstream stream, for the
// chunk walk and the payloads of the chunks it reads itself (the plug-in
// reads only its header), with the header's fields as the plug-in read
// them (host/view.h) and the chunks' payloads as they are. Served first from the block the plug-in's reads
// left pulled ahead, then from one block of its own, so the header's
// chunks cost a pull or two more.
#ifndef WAVGST_PULL_READER_H
#define WAVGST_PULL_READER_H

#include <gst/gst.h>

#include "chunk_walk.h"
#include "host/host.h"

namespace wavgst {

class PullReader final : public riff::Reader {
public:
    explicit PullReader(Host &h);
    ~PullReader();
    PullReader(const PullReader &) = delete;
    PullReader &operator=(const PullReader &) = delete;

    int64_t readAt(uint64_t offset, void *dst, size_t n) override;
    uint64_t size() const override { return size_; }

private:
    int64_t readStream(uint64_t offset, void *dst, size_t n);
    bool copyFrom(const GstMapInfo &map, uint64_t start, uint64_t offset, uint8_t *dst, size_t n, size_t &got);

    Host &h_;
    uint64_t size_ = 0;
    GstBuffer *block_ = nullptr;
    GstMapInfo map_{};
    uint64_t blockStart_ = 0;
};

}  // namespace wavgst

#endif
