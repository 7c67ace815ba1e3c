// The streaming: pieces from the plug-in, cut to whole units, timed by
// their byte offsets, clipped to the segment and pushed downstream.
#ifndef WAVGST_TASK_H
#define WAVGST_TASK_H

#include "element/state.h"

namespace wavgst {

// The sink pad's task in pull mode: one piece per call; opens the parser
// first.
void loop(gpointer data);

// The parser could not be opened: the stream stops, and ends downstream
// unless it flushes.
void openFailed(GstWavPluginParse *self);

// The parser opened: a seek stored before the header was read applies now.
void streamOpened(GstWavPluginParse *self);

// One piece from the open parser, cut, timed and pushed; false once the
// stream stopped (its end, an error, a flush), the stop handled.
bool nextPiece(GstWavPluginParse *self);

}  // namespace wavgst

#endif
