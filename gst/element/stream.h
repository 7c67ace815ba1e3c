// The parser over the upstream stream: its creation, with the stream's
// announcement, and its release.
#ifndef WAVGST_STREAM_H
#define WAVGST_STREAM_H

#include "element/state.h"

namespace wavgst {

// Creates the parser over the upstream stream and announces the stream
// (stream-start, caps, tags). On failure posts the error and returns false.
bool openParser(GstWavPluginParse *self);

// Destroys the parser and drops every buffer held; idempotent.
void closeParser(State &s);

}  // namespace wavgst

#endif
