// Exact unsigned arithmetic past 64 bits, for durations and seek offsets
// whose products can overflow. Portable: 32-bit targets have no native
// 128-bit integer, so the value is kept as four 32-bit limbs.
#ifndef WAV_STATE_WIDE_MATH_H
#define WAV_STATE_WIDE_MATH_H

#include <stdint.h>

namespace wav {

class Wide {
public:
    explicit Wide(uint64_t v)
        : limb_{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), 0,
                0} {}

    // Products of our operands stay below 2^96, so nothing is carried out
    // of the top limb.
    Wide &mul(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t &l : limb_) {
            const uint64_t t = static_cast<uint64_t>(l) * factor + carry;
            l = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        return *this;
    }

    // Truncating division; divisor must not be 0.
    Wide &div(uint32_t divisor) {
        uint64_t rem = 0;
        for (int i = 3; i >= 0; --i) {
            const uint64_t cur = (rem << 32) | limb_[i];
            limb_[i] = static_cast<uint32_t>(cur / divisor);
            rem = cur % divisor;
        }
        return *this;
    }

    // shift below 32.
    Wide &shiftRight(unsigned shift) {
        for (int i = 0; i < 4; ++i) {
            const uint32_t next = i < 3 ? limb_[i + 1] : 0;
            limb_[i] = (limb_[i] >> shift) |
                       (shift == 0 ? 0 : next << (32 - shift));
        }
        return *this;
    }

    Wide &add(uint64_t v) {
        uint64_t carry = v;
        for (uint32_t &l : limb_) {
            const uint64_t t = static_cast<uint64_t>(l) + (carry & 0xFFFFFFFFu);
            l = static_cast<uint32_t>(t);
            carry = (carry >> 32) + (t >> 32);
        }
        return *this;
    }

    bool fitsU64() const { return limb_[2] == 0 && limb_[3] == 0; }

    bool greaterThan(uint64_t v) const { return !fitsU64() || low64() > v; }

    uint64_t low64() const {
        return (static_cast<uint64_t>(limb_[1]) << 32) | limb_[0];
    }

    // A value past 64 bits becomes the largest one.
    uint64_t saturated() const { return fitsU64() ? low64() : UINT64_MAX; }

private:
    uint32_t limb_[4];  // least significant first
};

// n / d, truncating; d must not be 0. Through the floating-point unit's
// divide, exact for n below 2^53, and corrected to the exact quotient.
inline uint64_t quotientByEstimate(uint64_t n, uint32_t d) {
    const double twoTo32 = 4294967296.0;
    // Both halves convert exactly, and so does their sum below 2^53.
    const double x = static_cast<double>(static_cast<uint32_t>(n >> 32)) * twoTo32 +
                     static_cast<double>(static_cast<uint32_t>(n));
    // The correctly rounded quotient is at most one above the truncated one.
    const double e = x / static_cast<double>(d);
    uint64_t q;
    if (e < twoTo32) {
        q = static_cast<uint32_t>(e);
    } else {
        const uint32_t hi = static_cast<uint32_t>(e * (1.0 / twoTo32));
        q = (static_cast<uint64_t>(hi) << 32) |
            static_cast<uint32_t>(e - static_cast<double>(hi) * twoTo32);
    }
    return q * d > n ? q - 1 : q;
}

// n / d, truncating; d must not be 0. A core without a divide instruction
// but with a double-precision FPU (ARM11's VFP) would otherwise spend two
// hundred instructions in the library's generic 64-bit division.
inline uint64_t quotient(uint64_t n, uint32_t d) {
#if defined(__arm__) && !defined(__ARM_FEATURE_IDIV) && defined(__ARM_FP) && (__ARM_FP & 8)
    if (n < (uint64_t(1) << 53)) {
        return quotientByEstimate(n, d);
    }
#endif
    return n / d;
}

}  // namespace wav

#endif
