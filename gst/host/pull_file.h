// The plug-in's file table over an upstream element in pull mode: small
// reads come from a block pulled ahead, pieces are pulled straight into the
// buffer lent for them from a source, and copied into it from upstream's own
// buffer behind anything else.
#ifndef WAVGST_PULL_FILE_H
#define WAVGST_PULL_FILE_H

#include "host/host.h"

namespace wavgst {

HostFileServices pullFileTable();

// The sink pad activates in pull mode: the file table is this one, and
// whether upstream fills a buffer it is given is asked anew.
void pullBegin(Host &h);

// Whether the element upstream of `sinkpad` fills a buffer it is given to
// pull into: a source does; a transform (identity, capsfilter) answers with
// a buffer of its own, which GStreamer refuses with a critical.
bool upstreamFillsGiven(GstPad *sinkpad);

// After a read of the plug-in's of `got` bytes at `at` into `out`, during
// creation: with ignore-length, a size field read just after a data chunk's
// id is made to say the rest of the stream (as pluginStreamSize gives its
// size), so the plug-in reads audio to the end. Both file tables call it.
void coverDataSize(Host &h, guint64 at, guint8 *out, uint32_t got);

// Up to `count` bytes from `from` through the read-ahead block, as the
// plug-in's small reads take them (`walking`: the walk for the view, whose
// pulls past that block go to a block of their own); fewer only at the end,
// -1 on a failed pull before any byte.
int32_t readAhead(Host &h, guint64 from, guint8 *out, uint32_t count, bool walking = false);

// Where the audio the plug-in hands out ends, in stream offsets: its
// pieces are pulled no further (G_MAXUINT64: no bound).
void setAudioEnd(Host &h, guint64 end);

// Releases a pulled block.
void dropBlock(PulledBlock &b);
// Releases the read-ahead block and the walk's.
void dropAhead(Host &h);

// Pulls [offset, offset + size) from upstream into `*buffer`, or into a new
// one when it is null. The flow of a failure is kept in `pullFlow`.
bool pull(Host &h, guint64 offset, guint size, GstBuffer **buffer);

// The stream of both file tables, over pull and over push: the host's
// state, opened at its first byte; closing it releases nothing. Its tell
// and size are the plug-in's view's (host/view.h); a tell marks the read
// after it as a scan window's, not a field's.
void *openStream(const char *name, const char *mode, void *app);
int32_t closeStream(void *stream, void *app);
uint64_t tellStream(void *stream, void *app);
uint64_t streamSize(void *stream, void *app);

// The size the plug-in is told when upstream knows none (a pipe, a live
// stream, a download whose length has not come yet): the largest a RIFF
// size field can say, so the data chunk's own size stands and the audio is
// read until upstream ends.
constexpr guint64 kUnknownStreamSize = G_MAXUINT32;

// The stream's size in bytes as the plug-in and the element's own reads
// take it: upstream's, once upstream knows it, else kUnknownStreamSize. A
// size not known yet is unknown, not empty (an empty stream has no header
// to lose). Asked anew on each call: a download learns it as it goes.
guint64 pluginStreamSize(Host &h);
// The same of a size upstream told (0: none).
constexpr guint64 pluginStreamSize(guint64 known) { return known > 0 ? known : kUnknownStreamSize; }
// Upstream's size, 0 while it knows none.
guint64 knownStreamSize(Host &h);

}  // namespace wavgst

#endif
