// Parser creation: the context, the stream and the header scan.
#ifndef WAV_HEADER_CREATE_H
#define WAV_HEADER_CREATE_H

#include "../state/context.h"

namespace wav {

// Acquires a context and an open stream through the host and scans the
// header; on failure releases all of it and leaves *outHandle alone.
WavResult createParser(const HostFileServices &files,
                       const HostMemoryServices &memory,
                       const HostBufferServices &buffers, void *appContext,
                       WavParserHandle *outHandle);

}  // namespace wav

#endif
