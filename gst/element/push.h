// The element in push mode: the sink pad's chain and events, which drive
// the plug-in on upstream's thread, its activation, its halt and restart.
#ifndef WAVGST_PUSH_H
#define WAVGST_PUSH_H

#include "element/state.h"

namespace wavgst {

// The sink pad's functions for push mode, set once on the pad.
GstFlowReturn pushChain(GstPad *pad, GstObject *parent, GstBuffer *buffer);
gboolean pushSinkEvent(GstPad *pad, GstObject *parent, GstEvent *event);

// Activates or deactivates push mode.
gboolean activatePush(GstWavPluginParse *self, gboolean active);

// Upstream refused the BYTES seek to the plug-in's place: an error, and
// the stream stops with EOS downstream. Under the sink pad's stream lock.
void seekRefused(GstWavPluginParse *self);

// Lets the chain function drive the plug-in again after a stop, its piece's
// wait started afresh.
void restartStream(State &s);

// Push mode's half of stopStream (element/pieces.h): the chain function
// answers upstream with `flow` (EOS for a segment's end) until a seek.
void haltPush(State &s, GstFlowReturn flow);

}  // namespace wavgst

#endif
