// The sink pad's task: pieces from the plug-in, cut to whole units, timed by
// their byte offsets, clipped to the segment and pushed downstream.
#ifndef WAVGST_TASK_H
#define WAVGST_TASK_H

#include "element/state.h"

namespace wavgst {

// One piece per call; opens the parser first, and applies a seek stored
// before the stream started.
void loop(gpointer data);

}  // namespace wavgst

#endif
