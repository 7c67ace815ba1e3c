// The plug-in's memory table: GLib's allocator, which may fail.
#ifndef WAVGST_MEMORY_H
#define WAVGST_MEMORY_H

#include "wav_parser.h"

namespace wavgst {

HostMemoryServices memoryTable();

}  // namespace wavgst

#endif
