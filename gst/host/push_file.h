// The plug-in's file table over an upstream element that pushes (a pipe, a
// network source), all of it on upstream's thread. The chain function adds
// what arrives to what is kept and drives the plug-in itself (element/push):
// a piece is asked for only once its bytes are kept, so the plug-in's read
// finds them there and nothing waits. Only the plug-in's creation reads
// bytes no one can know in advance (the header's chunks): it runs on a small
// stack of its own, and a read of bytes not yet arrived gives upstream's
// thread back to upstream; the next push (or the end) takes it up again.
//
// What is kept: every byte from the start of the stream until the parser
// is created (the scan steps back, the element re-reads header chunks),
// then only what the plug-in has not read yet; kPushBound bytes at most
// (one upstream buffer more when upstream pushes larger buffers). Of a
// header longer than that, the first 64 KiB are copied aside as they go,
// for the fmt chunk the element reads again. A read before what is kept,
// and every seek of the plug-in's WAVSeek, asks upstream for a BYTES seek;
// a forward skip in the header discards what it skips once the bound is
// held.
//
// A byte of audio is copied once on its way out: from the buffer upstream
// pushed into the buffer lent to the plug-in, which is pushed downstream.
//
// Every function here is called under the sink pad's stream lock.
#ifndef WAVGST_PUSH_FILE_H
#define WAVGST_PUSH_FILE_H

#include "host/host.h"

namespace wavgst {

// The most bytes of stream the element holds in push mode.
constexpr gsize kPushBound = 1024 * 1024;

HostFileServices pushFileTable();

// Frees the state of push mode; takes null.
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

// Push mode stops: a creation that waits is run to its end, its reads
// failing as flushing, and what is kept is let go.
void pushStop(Host &h);

// Upstream ended the stream (EOS), and has not flushed since.
bool pushEnded(const Host &h);

// The plug-in's creation, on a stack of its own: `create(arg)` calls
// WAVCreateParser. Waiting: its read waits for bytes not yet arrived, and
// upstream's thread may go. Done: it returned (with or without a parser;
// its result is `create`'s to keep). A read of bytes no longer kept asks
// upstream to seek, from the thread that runs it.
enum class Creation { Waiting, Done };
Creation pushCreate(Host &h, void (*create)(void *), void *arg);
// Takes a waiting creation up again where what it waits for has come (its
// bytes, the end of the stream); Done once it returned.
Creation pushContinueCreate(Host &h);
// A creation has started and not yet returned.
bool pushCreating(const Host &h);

// Bytes kept from the plug-in's position on; 0 where it lies outside.
guint64 pushHeldFromPos(const Host &h);
// The most the plug-in's next read returns: what the element has found
// kept for a piece, less where it hands out a piece short.
void pushLimitRead(Host &h, gsize n);
// Before a piece: lets go what the plug-in has read; where upstream went
// elsewhere by itself, past the plug-in's place, a jump is pending.
void pushRelease(Host &h);

// The plug-in's position moved by its WAVSeek: upstream must be asked for
// the stream from there.
bool pushJumpPending(const Host &h);
// The plug-in, created again over the next window of a long stream, sought
// to where the stream already is: no seek of upstream's is needed.
void pushStayPut(Host &h, guint64 at);
// Asks upstream for the stream from the plug-in's position, with a flushing
// BYTES seek. Made in two steps where the caller holds the stream lock:
// pushPrepareSeek under it (buffers of the old place are dropped from then
// on), pushSendSeek without it (upstream's own thread must be able to stop
// and flush), then pushSeekDone under it again. From upstream's thread,
// pushSeekUpstream does all three. False when upstream refused.
void pushPrepareSeek(Host &h);
bool pushSendSeek(Host &h);
void pushSeekDone(Host &h, bool accepted);
bool pushSeekUpstream(Host &h);

// Whether upstream can seek in bytes (its answer to the seeking query).
bool pushSeekable(Host &h);

// Up to `count` bytes from `from` of what is kept; during the plug-in's
// creation, on its stack, waiting for bytes not yet arrived. Fewer only at
// the end of the stream, or with `failed` set where the read must fail (push
// mode stops).
uint32_t pushReadKept(Host &h, guint64 from, guint8 *out, uint32_t count, bool &failed);

// Serves [offset, offset + size) of what is kept, never waiting nor asking
// upstream: the element's own reads of header chunks. False, with the flow
// EOS kept in `pullFlow`, where it is not kept.
bool pushPull(Host &h, guint64 offset, guint size, GstBuffer **buffer);

}  // namespace wavgst

#endif
