// The bytes of one input: a regular file, read where it lies, or standard
// input, read into memory first (it may be a pipe). Anything else, a
// character device or a FIFO given by name, is refused: a device such as
// /dev/zero never ends, and the plug-in would scan it for ever.
#ifndef WAVPROBE_SOURCE_H
#define WAVPROBE_SOURCE_H

#include <stdint.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "chunk_walk.h"

namespace wavprobe {

class Source final : public riff::Reader {
public:
    Source() = default;
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // "-" is standard input, refused beyond maxStdin bytes. On failure
    // `error` says why in words.
    bool open(const std::string &path, uint64_t maxStdin, std::string &error);

    // Bytes already in memory (a file being repaired), in place of a file;
    // release() hands them back.
    void adopt(std::vector<uint8_t> bytes);
    std::vector<uint8_t> release();

    // Every byte, from memory or read from the file; false on a read error.
    bool readAll(std::vector<uint8_t> &out);

    // Up to n bytes from offset; fewer only at the end. -1 on an error,
    // whose errno is kept in error().
    int64_t readAt(uint64_t offset, void *dst, size_t n) override;

    uint64_t size() const override { return size_; }
    int error() const { return errno_; }

private:
    static constexpr uint64_t kWholeFile = 256 * 1024;  // read whole on opening
    int fd_ = -1;
    bool inMemory_ = false;
    std::vector<uint8_t> bytes_;
    uint64_t size_ = 0;
    int errno_ = 0;
};

}  // namespace wavprobe

#endif
