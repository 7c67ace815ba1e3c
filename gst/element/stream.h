// The parser over the upstream stream: its creation, with the stream's
// announcement, and its release.
#ifndef WAVGST_STREAM_H
#define WAVGST_STREAM_H

#include "element/state.h"

namespace wavgst {

// Creates the parser over the upstream stream and announces the stream
// (stream-start, caps, tags). On failure posts the error and returns false.
bool openParser(GstWavPluginParse *self);

// The two halves of openParser: the plug-in's creation, which reads the
// header (in push mode on a stack of its own), then what the element makes
// of its result.
WavResult createParser(State &s);
bool announceParser(GstWavPluginParse *self, WavResult r);

// Creates the parser again over window `index` of audio longer than the
// plug-in reaches (host/view.h); the stream's announcement stands. On
// failure posts the error and returns false.
bool openWindow(GstWavPluginParse *self, guint64 index);

// Destroys the parser and drops every buffer held; idempotent.
void closeParser(GstWavPluginParse *self);

}  // namespace wavgst

#endif
