// A lean in-memory host for measurement: read copies from a memory image,
// buffers come from one preallocated block, nothing is recorded.
#ifndef WAV_BENCH_MEM_HOST_H
#define WAV_BENCH_MEM_HOST_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "wav_parser.h"

namespace wavbench {

class MemHost {
public:
    // The stream is the first `length` bytes of image (all of it by default),
    // so runs over streams of different lengths can share one image.
    MemHost(const std::vector<uint8_t> &image, uint32_t grant, size_t length = SIZE_MAX)
        : image_(image), length_(length < image.size() ? length : image.size()), grant_(grant),
          buffer_(grant) {}

    const HostFileServices *files() const { return &kFiles; }
    const HostMemoryServices *memory() const { return &kMemory; }
    const HostBufferServices *buffers() const { return &kBuffers; }
    void *context() { return this; }
    // The file table as the plug-in reaches it: through a pointer the
    // compiler cannot see through, so a bound that calls it directly gets
    // no inlined copy the plug-in could not have.
    const HostFileServices &opaqueFiles() const {
        const HostFileServices *table = &kFiles;
        __asm__("" : "+r"(table));
        return *table;
    }
    uint8_t *buffer() { return buffer_.data(); }

    static void *open(const char *, const char *, void *app) {
        static_cast<MemHost *>(app)->pos_ = 0;
        return app;
    }
    static int32_t close(void *, void *) { return 0; }
    static int32_t read(void *stream, void *dst, uint32_t count, void *) {
        MemHost &h = *static_cast<MemHost *>(stream);
        const uint64_t size = h.length_;
        const uint64_t avail = h.pos_ < size ? size - h.pos_ : 0;
        const uint32_t n = avail < count ? static_cast<uint32_t>(avail) : count;
        memcpy(dst, h.image_.data() + h.pos_, n);
        h.pos_ += n;
        return static_cast<int32_t>(n);
    }
    static int32_t seek(void *stream, uint64_t offset, int32_t, void *) {
        static_cast<MemHost *>(stream)->pos_ = offset;
        return 0;
    }
    static uint64_t tell(void *stream, void *) { return static_cast<MemHost *>(stream)->pos_; }
    static uint64_t size(void *stream, void *) { return static_cast<MemHost *>(stream)->length_; }
    static void *allocZeroed(uint32_t count, uint32_t size) { return calloc(count, size); }
    static void *alloc(uint32_t size) { return malloc(size); }
    static void release(void *p) { free(p); }
    static uint8_t *request(uint32_t, uint32_t *size, void *bufferContext, void *) {
        MemHost &h = *static_cast<MemHost *>(bufferContext);
        *size = h.grant_;
        return h.buffer_.data();
    }
    static int32_t giveBack(uint32_t, uint8_t *, void *, void *) { return 0; }

private:
    static constexpr HostFileServices kFiles = {&open, &close, &read, &seek, &tell,
                                                &size, nullptr, nullptr, nullptr};
    static constexpr HostMemoryServices kMemory = {&allocZeroed, &alloc, &release, nullptr};
    static constexpr HostBufferServices kBuffers = {&request, &giveBack};

    const std::vector<uint8_t> &image_;
    size_t length_;
    uint32_t grant_;
    std::vector<uint8_t> buffer_;
    uint64_t pos_ = 0;
};

// The consumption every payload loop applies to each piece, so that no
// copy is optimised away.
inline uint64_t consume(const uint8_t *p, uint32_t n) {
    return n == 0 ? 0 : uint64_t(p[0]) + p[n / 2] + p[n - 1] + n;
}

// "RIFF" size "WAVE" "fmt " 16 "data" size, then `bytes` of audio:
// 16-bit stereo PCM at 44.1 kHz.
std::vector<uint8_t> canonicalStream(uint32_t bytes);
// A 1 MiB LIST chunk between the fmt and data chunks.
std::vector<uint8_t> listBeforeData(uint32_t listBytes, uint32_t audioBytes);
// Bytes without "RIFF" anywhere.
std::vector<uint8_t> noRiff(size_t bytes);

}  // namespace wavbench

#endif
