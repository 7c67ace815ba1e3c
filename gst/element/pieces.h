// The streaming: pieces from the plug-in, cut to whole units, timed by
// their byte offsets, clipped to the segment and sent downstream.
#ifndef WAVGST_PIECES_H
#define WAVGST_PIECES_H

#include "element/state.h"

namespace wavgst {

// The sink pad's task in pull mode: one piece (or part of one) per call;
// opens the parser first.
void loop(gpointer data);

// The parser could not be opened: the stream stops, and ends downstream
// unless it flushes.
void openFailed(GstWavPluginParse *self);

// The parser opened: a seek stored before the header was read applies now.
void streamOpened(GstWavPluginParse *self);

// One piece from the open parser, cut, timed and sent; false once the
// stream stopped (its end, an error, a flush), the stop handled. A piece
// longer than a part goes a part a call (the first, then what is left of
// it, before the plug-in is asked again), so that a seek waits for one part
// only.
bool nextPiece(GstWavPluginParse *self);

// Whether part of the last piece is still to go.
inline bool restToGo(const State &s) { return s.rest.buffer != nullptr; }

// Stops the stream with `flow`: pauses the sink pad's task in pull mode; in
// push mode the chain function answers upstream with it (EOS for a
// segment's end) until a seek.
void stopStream(State &s, GstFlowReturn flow);

// Forgets what is left of a piece: a seek, a flush, the stream's end.
void dropRest(State &s);

}  // namespace wavgst

#endif
