// The sink pad: its activation, in pull mode (the streaming task,
// element/pieces.h) or in push mode (push/push_mode.h, made here on
// activation and destroyed when it ends, which sets the pad's chain
// function), and its event function.
#ifndef WAVGST_SINK_PAD_H
#define WAVGST_SINK_PAD_H

#include "element/state.h"

namespace wavgst {

// Sets the sink pad's functions, once.
void setSinkPadFunctions(GstPad *sinkpad);

}  // namespace wavgst

#endif
