// Upstream's buffers held in push mode, in order. Each is mapped once as
// it arrives, and unmapped and freed once read; reads copy from their
// bytes. Not GstAdapter: the plug-in's creation reads the header in small
// reads that move forward through up to a megabyte of held buffers, and
// the adapter's copy walks from its first buffer at every read (its scan
// cache serves only its masked scan); here a read starts where the last
// began. Side by side over 4 KiB buffers (wav_push_store_bench), 12-byte
// reads every 8 bytes through 1 MiB held take the adapter 40 to 120 times
// as long; pieces of 64 KiB copied out and let go take it 0.93 times as
// long, the cost here of mapping each buffer as it arrives, small beside
// upstream's own.
#ifndef WAVGST_HELD_BYTES_H
#define WAVGST_HELD_BYTES_H

#include <gst/gst.h>

#include <vector>

namespace wavgst {

struct HeldBuffer {
    GstBuffer *buffer;
    GstMapInfo map;
};

// Maps `buffer` for reading into `held`; false, the buffer freed, when it
// cannot be read.
bool mapHeld(GstBuffer *buffer, HeldBuffer &held);
// Unmaps and frees one buffer mapped by mapHeld.
void freeHeld(HeldBuffer &held);

class HeldBytes {
public:
    HeldBytes() = default;
    HeldBytes(const HeldBytes &) = delete;
    HeldBytes &operator=(const HeldBytes &) = delete;

    // Takes a buffer mapped by mapHeld.
    void push(const HeldBuffer &held);
    gsize available() const { return size_; }
    // Copies `n` bytes from `offset`, which must be held.
    void copy(guint8 *dst, gsize offset, gsize n) const;
    ~HeldBytes() { clear(); }
    // Lets the first `n` bytes go; the buffers wholly let go are freed.
    void flush(gsize n);
    void clear() { flush(size_); }

private:
    std::vector<HeldBuffer> held_;
    size_t first_ = 0;  // the buffers before it are let go
    gsize skip_ = 0;    // bytes of the first buffer let go
    gsize size_ = 0;
    // Where the last copy began: the header's reads move forward through
    // many buffers, and a walk from the first for each would grow with
    // what is held.
    mutable size_t cursor_ = 0;
    mutable gsize cursorAt_ = 0;  // the offset of held_[cursor_]'s first byte, counting skip_
};

}  // namespace wavgst

#endif
