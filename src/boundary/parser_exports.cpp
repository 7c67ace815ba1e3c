// Creation, deletion and the exported scan helper.
#include "../header/window_search.h"
#include "../header/create.h"
#include "../state/context.h"

extern "C" {

WAV_API int32_t TrackExtTagIndex = 0;

WAV_API WavResult WAVCreateParser(uint32_t /*reserved*/,
                                  const HostFileServices *files,
                                  const HostMemoryServices *memory,
                                  const HostBufferServices *buffers,
                                  void *appContext,
                                  WavParserHandle *outHandle) {
    // The three service tables and the handle's place must all be given, since createParser
    // receives the tables by dereference. appContext is passed on unchecked, so it may be null
    // here.
    if (files == nullptr || memory == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    if (buffers == nullptr || outHandle == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    return wav::createParser(*files, *memory, *buffers, appContext, outHandle);
}

WAV_API WavResult WAVDeleteParser(WavParserHandle handle) {
    // Deleting a null handle is an error, unlike free(), which ignores one.
    if (handle == nullptr) {
        return WAV_ERR_BAD_ARGUMENT;
    }
    wav::releaseContext(handle);
    return WAV_OK;
}

// A plain C entry to the internal scan: arguments and result pass through unchanged, with no null
// check here.
WAV_API int32_t searchChunkID(const uint8_t *data, uint32_t length,
                              uint32_t id) {
    return wav::findChunkId(data, length, id);
}

}  // extern "C"
