// The view of the file the plug-in reads its header through
// (libs/riff/file_view.h): made at the start of each creation from the
// hosts' chunk walk, over the stream as the plug-in's own reads take it, so
// that it costs no pull of its own in pull mode and, in push mode, waits on
// the creation's stack for the header's bytes like the plug-in's reads.
#ifndef WAVGST_VIEW_H
#define WAVGST_VIEW_H

#include "host/host.h"

namespace wavgst {

// Walks the file and sets the view the plug-in's reads are shown; logs
// each change with its offset. In pull mode the walk is whole, and kept
// for the element's tags and markers; in push mode it ends at the audio and
// reads no further than the bytes push mode holds: a longer header is
// shown as it stands.
void prepareView(Host &h);

// The plug-in reads the file as it stands (the device's reading).
void clearView(Host &h);

}  // namespace wavgst

#endif
