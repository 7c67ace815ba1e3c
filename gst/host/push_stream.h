// The bytes upstream pushed, kept for the plug-in's reads in push mode, and
// the plug-in's creation suspended on its own stack while it waits for
// more. Everything here runs under the sink pad's stream lock: upstream's
// thread in the chain function and its serialized events, or a thread that
// took the lock (a seek, the pad's deactivation). Private to host/push_*.cpp.
#ifndef WAVGST_PUSH_STREAM_H
#define WAVGST_PUSH_STREAM_H

#include <gst/gst.h>

#include <string>

#include "host/coroutine.h"
#include "host/held_bytes.h"
#include "host/push_file.h"

namespace wavgst {

struct PushStream {
    HeldBytes kept;           // upstream's buffers, from `keptStart` on
    // Small buffers gathered into one before they join `kept`: held one by
    // one, a stream of tiny buffers would cost a GstBuffer per byte in
    // memory and a walk over all of them at every read of the header.
    guint8 *gather = nullptr;
    gsize gathered = 0;
    guint64 keptStart = 0;    // the stream offset of the first byte kept
    // The stream's first bytes, once let go: the fmt chunk the element reads
    // again after the plug-in, when a long header made the bound drop it.
    std::string head;
    bool active = false;
    bool eos = false;
    bool jump = false;        // the plug-in's WAVSeek: upstream is asked for the stream from there
    bool ownSeek = false;     // upstream's flush answers our own seek
    guint64 seekTarget = 0;   // of that seek
    guint64 resumeAt = 0;     // where upstream's stream goes on should it refuse
    bool awaitSeek = false;   // until it flushes, upstream's buffers are of the old place
    gsize readLimit = 0;      // the most a read outside creation returns

    // The plug-in's creation, on its own stack.
    Coroutine creation;
    bool creating = false;    // started, not yet returned
    bool waiting = false;     // its read waits for the bytes [waitAt, waitEnd)
    guint64 waitAt = 0, waitEnd = 0;
    bool wantsSeek = false;   // ... which lie before what is kept: upstream must seek
    bool aborting = false;    // its read fails, so that it returns
    void (*createBody)(void *) = nullptr;
    void *createArg = nullptr;
    gsize peak = 0;
};

inline constexpr guint64 kHead = 64 * 1024;
inline constexpr gsize kGatherBelow = 1024;
inline constexpr gsize kGatherSize = 4096;

guint64 keptEnd(const PushStream &p);
// Moves the gathered small buffers into `kept`.
void settleGather(PushStream &p);
// Lets the gathered small buffers go (a flush, a new stream).
void dropGather(PushStream &p);
// Lets the first `n` bytes kept go (the stream's first 64 KiB are copied
// aside).
void discard(PushStream &p, gsize n);
// Lets all that is kept go, and every buffer let go.
void clearKept(PushStream &p);

}  // namespace wavgst

#endif
