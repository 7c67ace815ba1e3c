// The bytes upstream pushed, between the chain function and the plug-in's
// file table in push mode: their store, its lock and the waits of both
// sides. Private to host/push_*.cpp.
#ifndef WAVGST_PUSH_STREAM_H
#define WAVGST_PUSH_STREAM_H

#include <gst/gst.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/held_bytes.h"
#include "host/push_file.h"

namespace wavgst {

// The chain function adds to `adapter` under the lock; the task takes over
// all of it at once as `mine` (the two are swapped) and reads that without
// the lock, so the two threads meet once per batch rather than per buffer.
// The task waits on `data` for bytes, the chain function on `room`; each
// wakes the other only once it can go on (a batch arrived, half the bound
// is free): a wake costs more than the copy of a small buffer.
struct PushStream {
    GMutex lock;
    GCond data, room;
    HeldBytes *adapter = nullptr;
    HeldBytes *mine = nullptr;          // the task's own, from `mineStart`
    // Small buffers gathered into one before they join `adapter`: held one
    // by one, a stream of tiny buffers would cost a GstBuffer per byte in
    // memory and a walk over all of them at every read of the header.
    guint8 *gather = nullptr;
    gsize gathered = 0;
    guint64 mineStart = 0;
    std::atomic<gsize> mineHeld{0};     // bytes in `mine`, for the bound
    bool dropMine = false;              // upstream flushed what `mine` holds
    // A read of the task that found nothing held: the chain function copies
    // what arrives straight into it, on upstream's thread where the bytes
    // were just written, and clears `fillPending` once it is full. The task
    // waits for that a moment without the lock, then asleep.
    guint8 *fillTo = nullptr;
    gsize fillWant = 0;
    gsize filled = 0;
    bool fillSleeps = false;
    // Alone on its cache line: the task watches it while the chain function
    // writes the fields around it for every buffer.
    alignas(64) std::atomic<bool> fillPending{false};
    alignas(64) bool spin = false;  // other processors can run upstream meanwhile
    // The stream's first bytes, once let go: the fmt chunk the element reads
    // again after the plug-in, when a long header made the bound drop it.
    std::string head;
    // Upstream's buffers the task has read, freed by the chain function on
    // upstream's thread: freeing them where they were allocated spares the
    // two threads a fight over the allocator's lock for every buffer.
    std::vector<HeldBuffer> spent, freeing;
    std::atomic<bool> anySpent{false};  // `spent` holds buffers: the chain takes the lock for them
    std::vector<HeldBuffer> mineSpent;  // the task's, until it takes the lock
    bool active = false;
    guint64 keptStart = 0;  // the stream offset of the adapter's first byte
    bool eos = false;
    bool flushing = false;     // upstream flushes, or the pad stops: the chain refuses
    bool interrupted = false;  // the task must return (an element seek, a stop)
    bool jump = false;         // the plug-in's WAVSeek: the next read asks upstream
    std::atomic<bool> chainWaits{false};  // the chain function waits for room
    gsize chainNeeds = 0;      // for a buffer of this size
    bool taskWaits = false;    // the task waits for bytes
    guint64 wantEnd = 0;       // up to this offset
    guint64 seekTarget = 0;    // of the BYTES seek asked of upstream
    bool ownSeek = false;      // upstream's flush answers our own seek
    GstFlowReturn chainFlow = GST_FLOW_OK;  // answered upstream once the task ended
    gsize peak = 0;
    guint64 filledAll = 0;     // bytes the chain function copied straight into reads
};

inline constexpr guint64 kWakeBatch = kPushBound / 2;
inline constexpr guint64 kHead = 64 * 1024;
inline constexpr gint64 kWakeWaitUs = 2000;
inline constexpr gsize kGatherBelow = 1024;
inline constexpr gint64 kFillSpinUs = 100;
inline constexpr gsize kGatherSize = 4096;

class Locked {
public:
    explicit Locked(PushStream &p) : p_(p) { g_mutex_lock(&p_.lock); }
    ~Locked() { g_mutex_unlock(&p_.lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    PushStream &p_;
};

guint64 keptEnd(const PushStream &p);
// Moves the gathered small buffers into `adapter`; the lock is held. The
// task calls it before it looks at `adapter`.
void settleGather(PushStream &p);
// Lets the gathered small buffers go (a flush, a new stream).
void dropGather(PushStream &p);
gsize heldAll(const PushStream &p);
void wakeAll(PushStream &p);
// Wakes the chain function once half the bound is free, or all of it.
void roomMade(PushStream &p);
// Lets the first `n` bytes of `adapter` go (the stream's first 64 KiB are
// copied aside).
void discard(PushStream &p, gsize n);
// The task let `n` bytes of `mine` go; `locked` when it holds the lock.
void released(PushStream &p, gsize n, bool locked);
void clearMine(PushStream &p, bool locked);
// Hands the buffers of `mineSpent`, read, to the chain function to free.
void retire(PushStream &p);

}  // namespace wavgst

#endif
