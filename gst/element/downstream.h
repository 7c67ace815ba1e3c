// What the element owes downstream, in either mode: stream-start (upstream's
// sticky events held until it has gone), the segment with the events that
// follow it, a discont, the seek's seqnum on what the stream sends, and the
// position answered. The only writer of the instance's `out`
// (element/state.h); the others read it and change it through these.
#ifndef WAVGST_DOWNSTREAM_H
#define WAVGST_DOWNSTREAM_H

#include "element/state.h"

namespace wavgst {

// The sink pad activates, in either mode: stream-start, a segment and a
// discont are owed.
void streamBegins(GstWavPluginParse *self);
// PAUSED to READY: held events dropped, no seqnum, the position at 0.
void streamEnds(GstWavPluginParse *self);

// A segment from 0 of `duration` (NONE: unknown), all of the data, is owed:
// a stream opened.
void newSegment(State &s, GstClockTime duration);
// A seek set `segment`, with its seqnum and the position answered from
// now on, and the data's bytes it sends [fromOffset, toOffset): owed with a
// discont.
void seekSegment(State &s, const GstSegment &segment, guint32 seqnum, guint64 fromOffset, guint64 toOffset);
// Downstream flushed: the segment and a discont are owed again.
void flushedDownstream(State &s);

// Sends stream-start where it is owed, in upstream's group or a new one,
// then the sticky events upstream sent before it.
void sendStreamStart(GstWavPluginParse *self);
// Upstream's own stream-start: its group, if it named one.
void upstreamStarted(GstWavPluginParse *self, guint group, bool named);
// Holds a sticky event of upstream's that came before stream-start, which
// must go first downstream; false once stream-start has gone.
bool holdUntilStart(GstWavPluginParse *self, GstEvent *event);
// Forgets the held sticky events and upstream's group; the object lock is
// held, or no other thread can reach the element.
void dropHeldEvents(State &s);

// An event (tags, a table of contents) to go right after the next segment;
// taken. Dropped, unsent, when the parser closes.
void sendAfterSegment(State &s, GstEvent *event);
void dropAfterSegment(State &s);

// Sends the segment where it is owed, then what follows it.
void sendSegment(State &s);
// Sends a buffer of audio, after the segment and with a discont where they
// are owed; moves the position on to it.
GstFlowReturn sendBuffer(State &s, GstBuffer *b);
// `e` with the last seek's seqnum, where there was one.
GstEvent *withSeqnum(const State &s, GstEvent *e);

}  // namespace wavgst

#endif
