// The file's markers as a table of contents: its `cue ` points, named by
// their `labl`, `note` and `ltxt` texts in LIST/adtl, and its `smpl` loops.
#ifndef WAVGST_TOC_H
#define WAVGST_TOC_H

#include <gst/gst.h>

#include "chunk_walk.h"

namespace wavgst {

// An edition "cue" with an entry per cue point (its id as 8 hex digits,
// from its sample offset to the next point or the end), and an edition
// "smpl" with an entry per loop. Null when the file has neither, or no
// rate to time them by. Owned by the caller.
GstToc *tocFor(riff::Reader &source, const riff::Walk &walk, guint32 rate, GstClockTime duration);

}  // namespace wavgst

#endif
