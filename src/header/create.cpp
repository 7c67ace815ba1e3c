/*
 * Builds the parser in dependency order: zeroed context, host services, open stream, header scan.
 * Any failure after the allocation can therefore hand the half-built context to releaseContext.
 */
#include "create.h"

#include "chunk_scan.h"

namespace wav {

WavResult createParser(const HostFileServices &files,
                       const HostMemoryServices &memory,
                       const HostBufferServices &buffers, void *appContext,
                       WavParserHandle *outHandle) {
    WavContext *ctx =
        static_cast<WavContext *>(memory.allocZeroed(1, sizeof(WavContext)));
    if (ctx == nullptr) {
        return WAV_ERR_OUT_OF_MEMORY;
    }
    ctx->appContext = appContext;
    // Copied before the open, since releaseContext frees through the context's own memory table.
    ctx->buffers = buffers;
    ctx->memory = memory;
    ctx->files = files;

    ctx->fileHandle = files.open(nullptr, "rb", appContext);
    if (ctx->fileHandle == nullptr) {
        releaseContext(ctx);
        return WAV_ERR_OPEN_FAILED;
    }
    // Needed before the scan, which clamps dataEnd to it.
    ctx->fileSize = files.getSize(ctx->fileHandle, appContext);

    const WavResult r = scanHeader(*ctx);
    if (r != WAV_OK) {
        releaseContext(ctx);
        return r;
    }
    files.seek(ctx->fileHandle, ctx->dataStart, 0, appContext);
    *outHandle = ctx;
    return WAV_OK;
}

}  // namespace wav
