/*
 * Builds the byte streams the benchmark programs parse: a canonical WAV, one whose audio sits
 * behind a long LIST chunk, and repeatable noise without "RIFF" in it.
 */
#include "mem_host.h"
#include "wav_builder.h"

namespace wavbench {

using wavtest::Bytes;
using wavtest::WavBuilder;
using wavtest::operator+;

std::vector<uint8_t> canonicalStream(uint32_t bytes) {
    return wavtest::canonicalWav(wavtest::audioPattern(bytes));
}

std::vector<uint8_t> listBeforeData(uint32_t listBytes, uint32_t audioBytes) {
    // The "INFO" tag takes the other 4 bytes of the chunk's payload, so listBytes must be at least
    // 4.
    Bytes text(listBytes - 4);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<uint8_t>('a' + i % 26);  // no "data" in it
    }
    return WavBuilder().riff().fmt({}).chunk("LIST", wavtest::Bytes{'I', 'N', 'F', 'O'} + text)
        .data(wavtest::audioPattern(audioBytes)).build();
}

std::vector<uint8_t> noRiff(size_t bytes) {
    std::vector<uint8_t> s(bytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        const uint8_t b = static_cast<uint8_t>(x >> 16);
        // An "R" may appear, but never followed by "I".
        s[i] = (i > 0 && s[i - 1] == 'R' && b == 'I') ? 'J' : b;
    }
    return s;
}

}  // namespace wavbench
