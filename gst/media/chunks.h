// The payloads of the chunks the element reads itself, bounded: a chunk
// whose size field claims more is read only as far as the bound.
#ifndef WAVGST_CHUNKS_H
#define WAVGST_CHUNKS_H

#include <stdint.h>

#include <vector>

#include "chunk_walk.h"

namespace wavgst {

constexpr uint64_t kPayloadCap = 1 << 20;

// Up to `cap` bytes of the chunk's payload; fewer where the file ends.
std::vector<uint8_t> readPayload(riff::Reader &source, const riff::WalkChunk &c, uint64_t cap = kPayloadCap);

// A LIST chunk's list type ("INFO", "adtl"), empty when it has none.
std::string listType(riff::Reader &source, const riff::WalkChunk &c);

}  // namespace wavgst

#endif
