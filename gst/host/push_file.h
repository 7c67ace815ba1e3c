// The plug-in's file table over an upstream element that pushes (a pipe, a
// network source). The plug-in still reads where it chooses, on the
// element's own task: its reads take bytes from what upstream pushed,
// waiting until enough have arrived or the stream ended. The chain function
// adds what arrives and blocks while the element holds its bound, so
// upstream is held back rather than queued without end.
//
// What is kept: every byte from the start of the stream until the parser
// is created (the scan steps back, the element re-reads header chunks),
// then only what the plug-in has not read yet; kPushBound bytes at most
// (one upstream buffer more when upstream pushes larger buffers; buffers
// already read are freed by the chain function at upstream's next push). Of a
// header longer than that, the first 64 KiB are copied aside as they go,
// for the fmt chunk the element reads again. A read
// before what is kept, and every seek of the plug-in's WAVSeek, asks
// upstream for a BYTES seek; any other forward seek discards what it skips.
//
// A byte of audio is copied once on its way out: from the buffer upstream
// pushed into the buffer lent to the plug-in, which is pushed downstream.
// When the plug-in's read finds nothing held, the chain function makes that
// copy as the bytes arrive, on upstream's thread; else the task makes it
// from what is held.
#ifndef WAVGST_PUSH_FILE_H
#define WAVGST_PUSH_FILE_H

#include "host/host.h"

namespace wavgst {

// The most bytes of stream the element holds in push mode.
constexpr gsize kPushBound = 1024 * 1024;

// The size the plug-in is told when upstream knows none (a pipe, a live
// stream): the largest a RIFF size field can say, so the data chunk's own
// size stands and the audio is read until upstream ends.
constexpr guint64 kUnknownStreamSize = G_MAXUINT32;

HostFileServices pushFileTable();

// Creates or frees the state of push mode; freeing takes null.
PushStream *newPushStream();
void freePushStream(PushStream *p);

// True while the sink pad is active in push mode.
bool pushMode(const Host &h);

// Starts a stream in push mode: the plug-in's file table is this one,
// nothing is kept, offsets count from 0. Makes the state of push mode the
// first time.
void pushBegin(Host &h);

// The sink pad activates in pull mode: the plug-in's file table is the
// pull one again (host/pull_file.h's pullBegin).
void pushLeave(Host &h);

// Stops push mode for good: every wait ends, reads and the chain fail as
// flushing. Called before the task is stopped and the pads deactivate.
void pushStop(Host &h);

// Adds a buffer upstream pushed; blocks while the bound is held. Returns
// what the chain function answers upstream.
GstFlowReturn pushAdd(Host &h, GstBuffer *buffer);

// Upstream's events on the sink pad.
void pushEos(Host &h);
void pushFlushStart(Host &h);
void pushFlushStop(Host &h);
void pushSegment(Host &h, const GstSegment &segment);

// An element seek stops the task: its waits end (the read fails as
// flushing) until pushResume, called once the stream lock is held.
void pushInterrupt(Host &h);
void pushResume(Host &h);

// The task paused with `flow`: from the end of the stream or an error on,
// the chain function answers it upstream, so upstream stops too.
void pushTaskPaused(Host &h, GstFlowReturn flow);

// Whether upstream can seek in bytes (its answer to the seeking query).
bool pushSeekable(Host &h);

// Serves [offset, offset + size) of what is kept, never waiting nor asking
// upstream: the element's own reads of header chunks. False, with the flow
// EOS kept in `pullFlow`, where it is not kept.
bool pushPull(Host &h, guint64 offset, guint size, GstBuffer **buffer);

}  // namespace wavgst

#endif
