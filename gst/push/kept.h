// The stream's bytes push mode keeps (push/push_mode.h) for the plug-in's
// reads and the element's own: upstream's buffers from `start()` on, small
// ones gathered into one, and the stream's first 64 KiB copied aside as
// they are let go, for the fmt chunk the element reads again after the
// plug-in and for the header of the next window of a long stream.
#ifndef WAVGST_KEPT_H
#define WAVGST_KEPT_H

#include <gst/gst.h>

#include <string>

#include "push/held_bytes.h"

namespace wavgst {

class Kept {
public:
    Kept() = default;
    ~Kept() { clear(); }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

    // Keeps a buffer upstream pushed; false, the buffer freed, when it
    // cannot be read.
    bool add(GstBuffer *buffer);

    // The stream offset of the first byte kept, and just past the last.
    guint64 start() const { return start_; }
    guint64 end() const { return start_ + held_.available() + gathered_; }
    // Bytes kept from `pos` on; 0 where it lies outside.
    guint64 from(guint64 pos) const { return pos >= start_ && pos < end() ? end() - pos : 0; }
    // Bytes kept, and the most kept at once.
    gsize size() const { return held_.available() + gathered_; }
    gsize peak() const { return peak_; }

    // Up to `want` bytes from `at`, of the bytes kept or of the stream's
    // first ones let go; 0 where it is neither.
    guint32 copy(guint64 at, guint8 *dst, guint32 want);
    // [offset, offset + size) into `*buffer` (made where null), as much of
    // it as one copy() serves: EOS where none of it is kept, ERROR where
    // `*buffer` cannot be written.
    GstFlowReturn fill(guint64 offset, guint size, GstBuffer **buffer);

    // Lets the bytes before `at` go (those of the first 64 KiB copied aside).
    void releaseBefore(guint64 at);
    // Lets all that is kept go; what follows lies at `at`.
    void restartAt(guint64 at);
    // Upstream's segment: where the bytes it pushes next lie, while none is kept.
    void placeNext(guint64 at);
    void clear();

private:
    void gatherSmall(HeldBuffer &small);
    // Moves the gathered small buffers into `held_`.
    void settle();

    HeldBytes held_;
    // Small buffers gathered into one before they join `held_`: held one by
    // one, a stream of tiny buffers would cost a GstBuffer per byte in
    // memory and a walk over all of them at every read of the header.
    guint8 *gather_ = nullptr;
    gsize gathered_ = 0;
    guint64 start_ = 0;
    std::string head_;
    gsize peak_ = 0;
};

}  // namespace wavgst

#endif
