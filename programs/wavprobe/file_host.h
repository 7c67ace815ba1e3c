// Host tables over one input: its bytes from a Source, the C heap for
// memory, and a small pool of output buffers.
#ifndef WAVPROBE_FILE_HOST_H
#define WAVPROBE_FILE_HOST_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "field_reads.h"
#include "source.h"
#include "wav_parser.h"

namespace wavprobe {

using wavplugin::FieldRead;

class FileHost {
public:
    FileHost(Source &source, uint32_t grant);
    FileHost(const FileHost &) = delete;
    FileHost &operator=(const FileHost &) = delete;

    const HostFileServices *files() const { return &files_; }
    const HostMemoryServices *memory() const { return &memory_; }
    const HostBufferServices *buffers() const { return &buffers_; }
    void *appContext() { return this; }
    void *bufferContext() { return this; }

    // Takes back a buffer the plug-in handed out.
    void recycle(uint8_t *buffer);

    // errno of the first failed read, 0 if none failed.
    int readError() const { return readErrno_; }
    // The stream position, as the plug-in last left it.
    uint64_t position() const { return pos_; }
    // The plug-in's field reads during creation, in order.
    const std::vector<FieldRead> &fieldReads() const { return fieldReads_.all(); }

private:
    static void *cbOpen(const char *name, const char *mode, void *app);
    static int32_t cbClose(void *stream, void *app);
    static int32_t cbRead(void *stream, void *dst, uint32_t count, void *app);
    static int32_t cbSeek(void *stream, uint64_t offset, int32_t origin, void *app);
    static uint64_t cbTell(void *stream, void *app);
    static uint64_t cbGetSize(void *stream, void *app);
    static uint8_t *cbRequest(uint32_t track, uint32_t *size, void *bufferContext, void *app);
    static int32_t cbRelease(uint32_t track, uint8_t *buffer, void *bufferContext, void *app);

    int32_t readBlocked(uint8_t *dst, uint32_t count);

    Source &source_;
    uint32_t grant_;
    uint64_t pos_ = 0;
    int readErrno_ = 0;
    wavplugin::FieldReads fieldReads_;
    // The read-ahead block: the scan's many small reads (128-byte windows,
    // each seeking back 3 bytes) and the header fields come from it, so a
    // header costs a few system calls, not one per window.
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;
    uint32_t blockLength_ = 0;
    // The pool: buffers not lent out. Two suffice, since the plug-in holds
    // one only during a call and we recycle each piece before the next.
    std::vector<std::unique_ptr<uint8_t[]>> pool_;
    std::vector<std::unique_ptr<uint8_t[]>> lent_;

    HostFileServices files_;
    HostMemoryServices memory_;
    HostBufferServices buffers_;
};

}  // namespace wavprobe

#endif
