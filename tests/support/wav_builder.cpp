/*
 * Assembles WAV byte streams in memory for tests. A builder's calls append to one byte vector in
 * the order they are made and return the builder, so a chain reads as the file's layout. build()
 * then copies the vector and fills in the RIFF size, which leaves the builder usable. Sizes given
 * through chunkHeader() go in unchecked, so a test can write a malformed file on purpose.
 */
#include "wav_builder.h"

namespace wavtest {

Bytes le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

WavBuilder &WavBuilder::raw(const Bytes &bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

WavBuilder &WavBuilder::text(const std::string &s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
}

WavBuilder &WavBuilder::u16(uint16_t v) { return raw(le16(v)); }
WavBuilder &WavBuilder::u32(uint32_t v) { return raw(le32(v)); }

WavBuilder &WavBuilder::riff() {
    // build() writes the size at offset 4 of the stream, so it is patched only when RIFF opens the
    // stream; after a prefix it stays 0.
    patchRiff_ = bytes_.empty();
    return text("RIFF").u32(0).text("WAVE");
}

WavBuilder &WavBuilder::chunkHeader(const std::string &id, uint32_t size) {
    return text(id).u32(size);
}

WavBuilder &WavBuilder::chunk(const std::string &id, const Bytes &payload) {
    chunkHeader(id, static_cast<uint32_t>(payload.size())).raw(payload);
    // The size field keeps the unpadded length: a 5-byte payload is stored as size 5 and takes 6
    // bytes.
    if (payload.size() % 2 != 0) {
        bytes_.push_back(0);
    }
    return *this;
}

Bytes WavBuilder::build() const {
    Bytes out = bytes_;
    if (patchRiff_ && out.size() >= 8) {
        const Bytes size = le32(static_cast<uint32_t>(out.size() - 8));
        std::copy(size.begin(), size.end(), out.begin() + 4);
    }
    return out;
}

Bytes WavBuilder::fmtPayload(const FmtFields &f) {
    return le16(f.tag) + le16(f.channels) + le32(f.sampleRate) +
           le32(f.avgBytesPerSec) + le16(f.blockAlign) + le16(f.bitsPerSample);
}

Bytes audioPattern(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        // 131 is odd, so the 256 bytes of one run all differ; the second term shifts the next run
        // by 7 (with seed 0, byte 0 is 0 and byte 256 is 7).
        out[i] = static_cast<uint8_t>((i * 131u + (i >> 8) * 7u + seed) & 0xFF);
    }
    return out;
}

Bytes canonicalWav(const Bytes &audio, const FmtFields &f) {
    return WavBuilder().riff().fmt(f).data(audio).build();
}

FmtFields imaFields() {
    FmtFields f;
    f.tag = 17;
    f.channels = 1;
    f.sampleRate = 22050;
    // 22050 samples a second in blocks of 512 bytes and 1017 samples: 22050 * 512 / 1017, rounded
    // down.
    f.avgBytesPerSec = 11100;
    f.blockAlign = 512;
    f.bitsPerSample = 4;
    return f;
}

FmtFields floatFields() {
    FmtFields f;
    f.tag = 3;
    f.bitsPerSample = 32;
    f.blockAlign = 8;
    f.avgBytesPerSec = 352800;
    return f;
}

FmtFields mono12Fields() {
    FmtFields f;
    f.channels = 1;
    f.sampleRate = 8000;
    f.bitsPerSample = 12;
    return f;
}

Bytes adpcmWav(const Bytes &audio, const FmtFields &f, uint16_t samplesPerBlock) {
    return WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(f) + le16(2) + le16(samplesPerBlock))
        .data(audio).build();
}

Bytes extensibleWav(const Bytes &audio) {
    FmtFields f;
    f.tag = 0xFFFE;
    const Bytes extension = le16(16) + le32(3) + le32(1) + Bytes(12, 0);
    return WavBuilder().riff().chunk("fmt ", WavBuilder::fmtPayload(f) + le16(22) + extension)
        .data(audio).build();
}

}  // namespace wavtest
