// The plug-in's buffer table: each piece is read into a fresh GstBuffer that
// is lent to the plug-in and then pushed as it is, with no copy.
#ifndef WAVGST_LENT_BUFFER_H
#define WAVGST_LENT_BUFFER_H

#include "element/state.h"

namespace wavgst {

HostBufferServices lentBufferTable();

// Releases the lent buffer, if any.
void dropLent(State &s);

// Takes the lent buffer that holds the last piece, unmapped, for pushing.
GstBuffer *takeLent(State &s);

}  // namespace wavgst

#endif
