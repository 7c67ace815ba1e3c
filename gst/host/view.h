// The view of the file the plug-in reads its header through
// (libs/riff/file_view.h): made at the start of each creation from the
// hosts' chunk walk, over the stream as the plug-in's own reads take it, so
// that it costs no pull of its own in pull mode and, in push mode, waits on
// the creation's stack for the header's bytes like the plug-in's reads.
//
// Audio past what the plug-in's 32-bit offsets reach (RF64 of more than
// 4 GiB, placeholder sizes on a longer file) is shown in windows: the
// plug-in is created over the header and one window of the audio, and
// created again over the next where it ends. Its offsets are shifted by the
// windows before; the host's own position stays the stream's.
#ifndef WAVGST_VIEW_H
#define WAVGST_VIEW_H

#include "host/host.h"

namespace wavgst {

// Walks the file and sets the view the plug-in's reads are shown, the
// first window where the audio needs windows; logs each change with its
// offset. In pull mode the walk is whole, and kept for the element's tags
// and markers; in push mode it ends at the audio and reads no further than
// the bytes push mode holds: a longer header is shown as it stands.
void prepareView(Host &h);

// The plug-in reads the file as it stands (the device's reading).
void clearView(Host &h);

// The plug-in is to read window `index`: its data size says that window.
void showWindow(Host &h, guint64 index);

// The window that holds the byte `dataOffset` of the audio.
guint64 windowOf(const Host &h, guint64 dataOffset);

// Whether the plug-in has read its window to the end and another follows.
bool windowEnded(const Host &h);
// The stream offset where the plug-in's window ends; G_MAXUINT64 without
// windows. Pushed, its reads stop there: the next window reads on from it.
guint64 windowEnd(const Host &h);

// The audio's length where windows show it, else false.
bool windowedLength(const Host &h, guint64 &length);

// Offsets between the stream and the plug-in's view of it: the file
// tables' seek, tell and size.
guint64 toPlugin(const Host &h, guint64 offset);
guint64 fromPlugin(const Host &h, guint64 offset);
// The stream's size as the plug-in is told it (0: unknown, for the table
// to say what it says of an unknown size).
guint64 pluginSize(const Host &h, guint64 size);

}  // namespace wavgst

#endif
