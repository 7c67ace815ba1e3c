// What upstream's thread brings in push mode (host/push_file.h): the chain
// function's buffers join what is kept, and upstream's events end, flush
// or place the stream. Under the sink pad's stream lock.
#ifndef WAVGST_PUSH_ARRIVALS_H
#define WAVGST_PUSH_ARRIVALS_H

#include "host/host.h"

namespace wavgst {

// Keeps a buffer upstream pushed; false when it cannot be read. Buffers of
// the old place are dropped while our own seek has not flushed upstream.
// `end` is then the stream offset just past what is kept.
bool pushAdd(Host &h, GstBuffer *buffer, guint64 &end);

// Upstream's serialized events on the sink pad. An EOS of the old place,
// while our own seek has not flushed upstream, is dropped (false).
bool pushEos(Host &h);
// True where the flush answers our own seek.
bool pushFlushStop(Host &h);
// Upstream's segment: where the bytes it pushes next lie.
void pushSegment(Host &h, const GstSegment &segment);

// Our own seek of upstream is under way: its flush is ours, not downstream's.
bool pushOwnSeek(const Host &h);

}  // namespace wavgst

#endif
