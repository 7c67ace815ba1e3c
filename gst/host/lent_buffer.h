// The plug-in's buffer table: each piece is read into a fresh GstBuffer that
// is lent to the plug-in and then pushed as it is, with no copy.
#ifndef WAVGST_LENT_BUFFER_H
#define WAVGST_LENT_BUFFER_H

#include "host/host.h"

namespace wavgst {

HostBufferServices lentBufferTable();

// Releases the lent buffer, if any.
void dropLent(Host &h);

// Takes the lent buffer that holds the last piece, unmapped, for pushing.
GstBuffer *takeLent(Host &h);

// The size of the buffers lent from now on: the grant, in whole blocks of
// the coding.
void setPieceSize(Host &h, guint size);

}  // namespace wavgst

#endif
