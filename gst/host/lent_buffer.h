// The plug-in's buffer table: each piece is read into a fresh GstBuffer that
// is lent to the plug-in and then sent downstream as it is, with no copy.
#ifndef WAVGST_LENT_BUFFER_H
#define WAVGST_LENT_BUFFER_H

#include <gst/gst.h>

#include "wav_parser.h"

namespace wavgst {

constexpr guint kDefaultGrant = 65536;

// The one buffer lent to the plug-in during a call, mapped while it is
// lent.
struct LentBuffer {
    guint size = kDefaultGrant;  // of each buffer lent: the grant, in whole blocks of the coding
    GstBuffer *buffer = nullptr;
    GstMapInfo map{};
    bool mapped = false;
    guint64 offset = 0;  // the stream offset of the piece read into it
};

HostBufferServices lentBufferTable();

// Whether `dst` is the lent buffer's memory: the plug-in reads a piece.
inline bool readsInto(const LentBuffer &l, const void *dst) { return l.buffer != nullptr && dst == l.map.data; }

// Releases the lent buffer, if any.
void dropLent(LentBuffer &l);

// Takes the lent buffer that holds the last piece, unmapped, to be sent downstream.
GstBuffer *takeLent(LentBuffer &l);

// The size of the buffers lent from now on.
void setPieceSize(LentBuffer &l, guint size);

}  // namespace wavgst

#endif
