// Writes the fuzzer's seed corpus: the test fixtures' shapes of stream, and
// any files named on the command line, each behind control bytes that ask
// for no fault.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "wav_builder.h"

using namespace wavtest;

namespace {

// The default control length must equal the fuzzer's kControlBytes: with fewer than eight bytes,
// the stream's first bytes would be read as control. The directory must already exist, since
// ofstream creates only the file.
void write(const std::string &dir, const std::string &name, const Bytes &stream,
           const Bytes &control = Bytes(8, 0)) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    const Bytes all = control + stream;
    out.write(reinterpret_cast<const char *>(all.data()), static_cast<std::streamsize>(all.size()));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: write_seeds DIR [FILE...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Bytes audio = audioPattern(40000);
    FmtFields ms = imaFields();
    ms.tag = 2;
    write(dir, "canonical", canonicalWav(audio));
    // Byte 4 picks grants[4], a grant of 32768; bytes 5 and 6, low byte first, give 10 tenths, a
    // seek target of 1000000 us.
    write(dir, "canonical-seek", canonicalWav(audioPattern(200000)), {0, 0, 0, 0, 4, 10, 0, 0});
    write(dir, "extensible", extensibleWav(audio));
    write(dir, "ima", adpcmWav(audio));
    // The 32 counts the extension bytes after it: 2 + 2 + 28, the last being seven coefficient
    // pairs of 4 bytes.
    write(dir, "ms-adpcm", WavBuilder().riff()
                               .chunk("fmt ", WavBuilder::fmtPayload(ms) + le16(32) + le16(1012) + le16(7) + Bytes(28, 1))
                               .data(audio).build());
    write(dir, "list", WavBuilder().riff().fmt({}).chunk("LIST", Bytes(300, 'i')).data(audio)
                           .chunk("LIST", Bytes(2000, 'j')).build());
    // Two bytes short of the 16 that a PCM fmt chunk holds.
    write(dir, "short-fmt", WavBuilder().riff().chunkHeader("fmt ", 14).raw(Bytes(14, 1)).data(audio).build());
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        // Without a slash, npos + 1 wraps to 0 and the whole name is kept. Files sharing a base
        // name overwrite each other.
        write(dir, "file-" + name.substr(name.find_last_of('/') + 1), file);
    }
    return 0;
}
