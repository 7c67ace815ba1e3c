// Little-endian decoding of bytes already read: alignment-safe and
// independent of the host's byte order.
#ifndef WAV_HEADER_LE_BYTES_H
#define WAV_HEADER_LE_BYTES_H

#include <stdint.h>

namespace wav {

inline uint16_t loadLe16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t loadLe32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace wav

#endif
