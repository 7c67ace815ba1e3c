// The source pad's queries: duration, position, seeking.
#ifndef WAVGST_QUERIES_H
#define WAVGST_QUERIES_H

#include "element/state.h"

namespace wavgst {

gboolean srcQuery(GstPad *pad, GstObject *parent, GstQuery *query);

}  // namespace wavgst

#endif
