// Builds WAV streams for fixtures, byte by byte, so each test shows its case.
#ifndef WAV_TESTS_WAV_BUILDER_H
#define WAV_TESTS_WAV_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

// The 16 bytes of fmt fields after the chunk size.
struct FmtFields {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
};

class WavBuilder {
public:
    WavBuilder &raw(const Bytes &bytes);
    WavBuilder &text(const std::string &s);  // the characters, no terminator
    WavBuilder &u16(uint16_t v);
    WavBuilder &u32(uint32_t v);
    // "RIFF", a size patched to the final length - 8, "WAVE".
    WavBuilder &riff();
    // id, the payload's size, the payload and a pad byte when it is odd.
    WavBuilder &chunk(const std::string &id, const Bytes &payload);
    // id and a size that need not match what follows.
    WavBuilder &chunkHeader(const std::string &id, uint32_t size);
    WavBuilder &fmt(const FmtFields &f) { return chunk("fmt ", fmtPayload(f)); }
    WavBuilder &data(const Bytes &audio) { return chunk("data", audio); }

    Bytes build() const;

    static Bytes fmtPayload(const FmtFields &f);

private:
    Bytes bytes_;
    bool patchRiff_ = false;
};

// Recognisable audio: byte i is a function of i, so a misplaced or foreign
// byte shows.
Bytes audioPattern(size_t n, uint8_t seed = 0);

// "RIFF" size "WAVE" "fmt " 16 fields "data" size audio: a 44-byte header.
Bytes canonicalWav(const Bytes &audio, const FmtFields &f = FmtFields());

// IMA ADPCM, mono at 22050 Hz in 512-byte blocks: bit rate 88200.
FmtFields imaFields();
// IEEE float, 32-bit stereo at 44.1 kHz.
FmtFields floatFields();
// PCM of 12 bits (in 16-bit words), mono at 8 kHz: a width the plug-in refuses.
FmtFields mono12Fields();
// A stream with f's fmt chunk followed by the ADPCM extension size (2) and
// samples per block, then the audio.
Bytes adpcmWav(const Bytes &audio, const FmtFields &f = imaFields(), uint16_t samplesPerBlock = 1017);

// Extensible PCM 16-bit stereo with a 22-byte extension: the 16-bit word,
// channel mask 3, and the PCM sub-format.
Bytes extensibleWav(const Bytes &audio);

// Little-endian encodings for fields inside payloads.
Bytes le16(uint16_t v);
Bytes le32(uint32_t v);
Bytes operator+(Bytes a, const Bytes &b);

}  // namespace wavtest

#endif
