// The plug-in's reads of its header's fields, as a host's file table sees
// them during creation: a read smaller than a piece that does not follow a
// tell (a scan window's read does). In order, the first is RIFF's size, the
// second the fmt chunk's size, the last the data chunk's size. Every host of
// ours that needs to know where the plug-in found its header keeps one.
#ifndef WAVPLUGIN_FIELD_READS_H
#define WAVPLUGIN_FIELD_READS_H

#include <stdint.h>

#include <vector>

#include "wav_parser.h"

namespace wavplugin {

// Where a field read was, and how many bytes it asked for.
struct FieldRead {
    uint64_t offset;
    uint32_t count;
};

class FieldReads {
public:
    // A creation begins: nothing noted, reads noted from now on.
    void begin() {
        reads_.clear();
        afterTell_ = false;
        noting_ = true;
    }
    // It ended: what was noted stays, later reads are not noted.
    void end() { noting_ = false; }

    // The file table's tell: the read that follows is a scan window's.
    void told() { afterTell_ = true; }
    // The file table's read of `count` bytes at stream offset `offset`.
    void read(uint64_t offset, uint32_t count) {
        if (noting_ && !afterTell_ && count < WAV_SAMPLE_READ_SIZE) {
            reads_.push_back({offset, count});
        }
        afterTell_ = false;
    }

    const std::vector<FieldRead> &all() const { return reads_; }

private:
    std::vector<FieldRead> reads_;
    bool afterTell_ = false;
    bool noting_ = true;
};

}  // namespace wavplugin

#endif
