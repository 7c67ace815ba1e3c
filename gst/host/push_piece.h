// In push mode the buffer lent to the plug-in for a piece is made of the
// memory upstream pushed, not a copy of it. The plug-in only has bytes read
// into the buffer it is lent, and never looks at them, so it is lent a
// scratch area that is never pushed; the file table's read of the piece
// notes which part of which upstream memory each byte is, and the buffer
// pushed downstream is built from those memories, holding the same bytes.
// A GstBuffer holds at most 16 memories: what a piece needs past the 15th
// is copied into one of its own (with 4 KiB upstream buffers, about 4 KiB of
// a 64 KiB piece). Private to host/.
#ifndef WAVGST_PUSH_PIECE_H
#define WAVGST_PUSH_PIECE_H

#include <gst/gst.h>

#include "element/state.h"

namespace wavgst {

struct PushStream;

// The buffer table's request in push mode: the scratch area to lend.
guint8 *lendPiece(State &s);

// A read of the piece starts (into the scratch area's start): what an
// earlier read noted is forgotten.
void restartPiece(PushStream &p);

// The piece's next `n` bytes are upstream's, `skip` bytes into `buffers`
// (taken from the adapter; kept until the next piece is lent, so they are
// freed by the chain function once downstream let the piece go).
void addToPiece(PushStream &p, GList *buffers, gsize skip, gsize n);

// The piece's next `n` bytes were copied into the scratch area.
void copiedToPiece(PushStream &p, gsize n);

// Takes the lent buffer, made of the piece's bytes, for pushing.
GstBuffer *finishPiece(State &s);

// Releases the lent buffer and what the piece noted.
void dropPiece(State &s);

// Frees all of it; nothing runs.
void freePiece(PushStream &p);

}  // namespace wavgst

#endif
