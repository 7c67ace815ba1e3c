#include "context.h"

namespace wav {

void releaseContext(WavContext *ctx) {
    if (ctx->fileHandle != nullptr) {
        ctx->files.close(ctx->fileHandle, ctx->appContext);
        ctx->fileHandle = nullptr;
    }
    // Read the free slot before the record that holds it goes away.
    void (*const release)(void *) = ctx->memory.free;
    if (ctx->extension != nullptr) {
        release(ctx->extension);
        ctx->extension = nullptr;
    }
    release(ctx);
}

}  // namespace wav
