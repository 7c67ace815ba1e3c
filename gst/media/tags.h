// The tags of the stream the plug-in reads.
#ifndef WAVGST_TAGS_H
#define WAVGST_TAGS_H

#include <gst/gst.h>

#include "element/state.h"

namespace wavgst {

// The stream's tags, for a tag event: owned by the caller.
GstTagList *tagsFor(State &s);

}  // namespace wavgst

#endif
