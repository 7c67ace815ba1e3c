// Runs the canonical open (create + delete) or the payload loop N times, so
// callgrind can count their instructions. Host callbacks are the MemHost
// functions; everything else under the parser's calls is the plug-in's.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mem_host.h"
#include "plugin.h"
#include "plugin_runs.h"

int main(int argc, char **argv) {
    const bool payload = argc > 1 && strcmp(argv[1], "payload") == 0;
    const int n = argc > 2 ? atoi(argv[2]) : 1000;
    wavprobe::Plugin p;
    std::string error;
    if (!p.load(WAV_BENCH_PLUGIN, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // Payload: 1 MiB of audio, 64 pieces of 16384 bytes.
    const std::vector<uint8_t> image = wavbench::canonicalStream(payload ? 1u << 20 : 4096);
    wavbench::MemHost host(image, WAV_SAMPLE_READ_SIZE);
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        if (payload) {
            sum += wavbench::pullAll(p, host);
        } else if (!wavbench::openOnce(p, host)) {
            return 1;
        }
    }
    return sum == 1 ? 3 : 0;
}
