// Little-endian fields of bytes already read, for the hosts' own reading.
#ifndef RIFF_LE_H
#define RIFF_LE_H

#include <stdint.h>

namespace riff {

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace riff

#endif
