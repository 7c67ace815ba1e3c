// Host tables over one file on disk: a POSIX file descriptor for the
// stream, the C heap for memory, and a small pool of output buffers.
#ifndef WAVPROBE_FILE_HOST_H
#define WAVPROBE_FILE_HOST_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "wav_parser.h"

namespace wavprobe {

class FileHost {
public:
    FileHost(std::string path, uint32_t grant);
    ~FileHost();
    FileHost(const FileHost &) = delete;
    FileHost &operator=(const FileHost &) = delete;

    const HostFileServices *files() const { return &files_; }
    const HostMemoryServices *memory() const { return &memory_; }
    const HostBufferServices *buffers() const { return &buffers_; }
    void *appContext() { return this; }
    void *bufferContext() { return this; }

    // Takes back a buffer the plug-in handed out.
    void recycle(uint8_t *buffer);

    // errno of the first failed open or read, 0 if none failed.
    int openError() const { return openErrno_; }
    int readError() const { return readErrno_; }

private:
    static void *cbOpen(const char *name, const char *mode, void *app);
    static int32_t cbClose(void *stream, void *app);
    static int32_t cbRead(void *stream, void *dst, uint32_t count, void *app);
    static int32_t cbSeek(void *stream, uint64_t offset, int32_t origin, void *app);
    static uint64_t cbTell(void *stream, void *app);
    static uint64_t cbGetSize(void *stream, void *app);
    static uint8_t *cbRequest(uint32_t track, uint32_t *size, void *bufferContext, void *app);
    static int32_t cbRelease(uint32_t track, uint8_t *buffer, void *bufferContext, void *app);

    std::string path_;
    uint32_t grant_;
    int fd_ = -1;
    uint64_t pos_ = 0;
    int openErrno_ = 0;
    int readErrno_ = 0;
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
