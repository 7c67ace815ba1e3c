// Opens and deletes a parser over the canonical stream N times, so callgrind
// can count the instructions of one open. Host callbacks are the MemHost
// functions; everything else under WAVCreateParser is the plug-in's.
#include <stdio.h>
#include <stdlib.h>

#include "mem_host.h"
#include "plugin.h"

int main(int argc, char **argv) {
    const int n = argc > 1 ? atoi(argv[1]) : 1000;
    wavprobe::Plugin p;
    std::string error;
    if (!p.load(argc > 2 ? argv[2] : WAV_BENCH_PLUGIN, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::vector<uint8_t> image = wavbench::canonicalStream(4096);
    wavbench::MemHost host(image, WAV_SAMPLE_READ_SIZE);
    for (int i = 0; i < n; ++i) {
        WavParserHandle h = nullptr;
        if (p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) != WAV_OK) {
            return 1;
        }
        p.destroy(h);
    }
    return 0;
}
