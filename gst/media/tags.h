// The tags of the stream: its coding, and what the file says of itself
// in an ID3v2 tag before RIFF, in LIST/INFO, `bext`, `id3 `, `smpl` and
// `acid`.
#ifndef WAVGST_TAGS_H
#define WAVGST_TAGS_H

#include <gst/gst.h>

#include "chunk_walk.h"
#include "media/caps.h"
#include "media/track.h"

namespace wavgst {

// The stream's tags, for a tag event, with those upstream sent to
// `sinkpad`: owned by the caller.
GstTagList *tagsFor(GstElement *element, GstPad *sinkpad, const Track &track, const Coding &coding,
                    riff::Reader &source, const riff::Walk &walk);

}  // namespace wavgst

#endif
