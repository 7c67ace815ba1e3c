// Little-endian fields of bytes already read, for wavprobe's own reading.
#ifndef WAVPROBE_LE_H
#define WAVPROBE_LE_H

#include <stdint.h>

namespace wavprobe {

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace wavprobe

#endif
