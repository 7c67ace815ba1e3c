// The element in push mode: the sink pad's chain and events, its activation
// with the task on the source pad, and the task's pauses in either mode.
#ifndef WAVGST_PUSH_H
#define WAVGST_PUSH_H

#include "element/state.h"

namespace wavgst {

// The sink pad's functions for push mode, set once on the pad.
GstFlowReturn pushChain(GstPad *pad, GstObject *parent, GstBuffer *buffer);
gboolean pushSinkEvent(GstPad *pad, GstObject *parent, GstEvent *event);

// Activates (starts the task on the source pad) or deactivates push mode.
gboolean activatePush(GstWavPluginParse *self, gboolean active);

// The source pad's activation: in push mode its deactivation ends the
// task's waits and stops the task before the pad waits for its stream lock.
gboolean srcActivateMode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active);

// Sends stream-start downstream, in upstream's group or a new one, then the
// sticky events upstream sent before it.
void pushStreamStart(GstWavPluginParse *self);

// Forgets the held sticky events and upstream's group.
void dropHeldEvents(State &s);

// The pad the streaming task runs on: the sink pad in pull mode; in push
// mode the source pad, as upstream's thread holds the sink pad's stream
// lock while it pushes.
GstPad *taskPad(const State &s);

// Pauses the streaming task with `flow`, on whichever pad it runs.
void pauseTask(State &s, GstFlowReturn flow);

}  // namespace wavgst

#endif
