// A host's view of a RIFF/WAVE file for the plug-in: the file as the chunk
// walk reads it, shown so that the plug-in's byte scan finds the real "fmt "
// and "data" chunks and takes their fields as the file means them. The
// plug-in itself is unchanged and unaware; the host's read callback lays the
// view over the bytes it read, by offset arithmetic, with no copy of the
// stream.
//
// What the view changes, all of it before the audio:
//  - the bytes the plug-in has no use for read as zeros: a prefix before the
//    container, the bodies of the chunks before the data chunk (LIST, cue,
//    bext, JUNK, ds64 ...) and a fmt chunk's bytes past the fields it reads;
//  - RF64/BW64 reads as RIFF, its sizes those of the "ds64" chunk;
//  - a placeholder data size (0 with bytes after it, 0xFFFFFFFF, more than
//    the file holds) reads as the audio the file holds;
//  - PCM valid bits in a container the plug-in takes (12 in 16, 20 in 24,
//    5 in 8) read as the container's width;
//  - a byte rate of 0 with a "fact" chunk reads as the data's bytes over the
//    fact's duration.
// The audio's own bytes never change. Where the walk does not find the fmt
// chunk and a data chunk after it, the view changes nothing: the plug-in
// then reads the file as it stands.
#ifndef RIFF_FILE_VIEW_H
#define RIFF_FILE_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "chunk_walk.h"

namespace riff {

// One change: `length` bytes at `offset` read as zeros, or as `bytes`.
struct ViewChange {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool zeros = true;
    uint8_t bytes[4] = {};
    std::string what;  // for a log: "the body of the "LIST" chunk at 36 (26 bytes) reads as zeros"
};

class FileView {
public:
    bool empty() const { return changes_.empty(); }
    // Past the last byte the view changes: reads from here on are the file's.
    uint64_t end() const { return end_; }
    // In offset order, none overlapping.
    const std::vector<ViewChange> &changes() const { return changes_; }

    // Lays the view over `n` bytes read from `at` into `buf`.
    void apply(uint64_t at, uint8_t *buf, size_t n) const { lay(at, buf, n, true); }
    // Only its fields, every other byte as it stands: the header's fields as
    // the plug-in read them, for a host's own reading of the header beside
    // the chunks' real payloads.
    void applyFields(uint64_t at, uint8_t *buf, size_t n) const { lay(at, buf, n, false); }

    // Adds a change after every one already added.
    void add(ViewChange c);

    // The data chunk the view shows: where its size field lies (0 where the
    // view shows none), where its audio starts, and how many bytes of audio
    // the file holds as the view means it, past 32 bits too; kToTheEnd where
    // only the end of the stream tells.
    static constexpr uint64_t kToTheEnd = UINT64_MAX;
    uint64_t dataSizeAt() const { return dataSizeAt_; }
    uint64_t audioStart() const { return audioStart_; }
    uint64_t audioBytes() const { return audioBytes_; }
    void setData(uint64_t sizeAt, uint64_t audioStart, uint64_t audioBytes);
    // The data size the plug-in reads becomes `size`: one window of audio
    // longer than the 32 bits of the field.
    void showDataSize(uint32_t size, const std::string &what);

private:
    void lay(uint64_t at, uint8_t *buf, size_t n, bool zeros) const;

    std::vector<ViewChange> changes_;
    uint64_t end_ = 0;
    uint64_t dataSizeAt_ = 0, audioStart_ = 0, audioBytes_ = 0;
};

struct ViewLimits {
    // Whether the source's size is the stream's: else (a pipe) a
    // placeholder data size reads as 0xFFFFFFFF, the plug-in's "to the end".
    bool sizeKnown = true;
    // Whether the end of the source can be read for the chunks after a
    // placeholder's audio (not where the stream is pushed).
    bool tailReadable = true;
};

// The view of the file that `w` walked (walked with WalkOptions::rf64 and
// stopAtAudio, or fully) and `source` reads.
FileView viewOf(Reader &source, const Walk &w, const ViewLimits &limits);

}  // namespace riff

#endif
