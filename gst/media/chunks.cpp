/*
 * Copies chunk bytes out through a riff::Reader, giving a failed read back as an empty result.
 */
#include "media/chunks.h"

#include <algorithm>

namespace wavgst {

std::vector<uint8_t> readPayload(riff::Reader &source, const riff::WalkChunk &c, uint64_t cap) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(c.size, cap)));
    const int64_t got = bytes.empty() ? 0 : source.readAt(c.payload(), bytes.data(), bytes.size());
    // A negative count cast straight to size_t would ask for a huge vector.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

std::string listType(riff::Reader &source, const riff::WalkChunk &c) {
    char type[4];
    // With under 4 bytes, the read would run past the payload.
    if (c.size < 4 || source.readAt(c.payload(), type, sizeof type) != 4) {
        return {};
    }
    return std::string(type, sizeof type);
}

}  // namespace wavgst
