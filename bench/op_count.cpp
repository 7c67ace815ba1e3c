// Runs one kind of operation N times so that bench/count.sh can count its
// instructions exactly: two runs with the same M and N = n, 2n differ only
// in n operations, which cancels start-up and the building of the stream.
//
//   open   N M   create + delete over a canonical 44-byte header
//   piece  N M   N pieces of 16384 bytes from one parser (stream of M)
//   window N M   a creation that scans N windows of bytes without "RIFF"
//   calls  N M   the same windows' host calls with no plug-in
//
// Prints the address range of the plug-in's code, for counting what runs
// inside it.
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mem_host.h"
#include "plugin.h"
#include "plugin_runs.h"

namespace {

// Each window after the first starts 3 bytes before the previous one ended.
constexpr size_t kWindowAdvance = 125;

int printPluginRange(struct dl_phdr_info *info, size_t, void *) {
    if (strstr(info->dlpi_name, WAV_PLUGIN_FILE) == nullptr) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
            const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
            printf("plugin-code %#lx %#lx\n", static_cast<unsigned long>(lo),
                   static_cast<unsigned long>(lo + ph.p_memsz));
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s open|piece|window|calls N M\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const long n = atol(argv[2]), m = atol(argv[3]);
    wavplugin::Plugin p;
    std::string error;
    if (!p.load(WAV_BENCH_PLUGIN, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    dl_iterate_phdr(printPluginRange, nullptr);

    if (mode == "open") {
        const std::vector<uint8_t> image = wavbench::canonicalStream(4096);
        wavbench::MemHost host(image, WAV_SAMPLE_READ_SIZE);
        for (long i = 0; i < n; ++i) {
            if (!wavbench::openOnce(p, host)) {
                return 1;
            }
        }
        return 0;
    }
    if (mode == "piece") {
        const std::vector<uint8_t> image = wavbench::canonicalStream(uint32_t(m) * WAV_SAMPLE_READ_SIZE);
        wavbench::MemHost host(image, WAV_SAMPLE_READ_SIZE);
        WavParserHandle h = nullptr;
        if (p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) != WAV_OK) {
            return 1;
        }
        p.enableTrack(h, 0, 1);
        uint64_t sum = 0;
        for (long i = 0; i < n; ++i) {
            uint32_t track, size, flags;
            uint8_t *buffer;
            uint64_t ts, dur;
            if (p.nextSample(h, &track, &buffer, host.context(), &size, &ts, &dur, &flags) != WAV_OK) {
                return 1;
            }
            sum += wavbench::consume(buffer, size);
        }
        p.destroy(h);
        return sum == 1 ? 3 : 0;
    }
    if (mode == "window" || mode == "calls") {
        // N full windows, then a read of 3 bytes that ends the scan.
        const std::vector<uint8_t> image = wavbench::noRiff(kWindowAdvance * size_t(m) + 3);
        wavbench::MemHost host(image, WAV_SAMPLE_READ_SIZE, kWindowAdvance * size_t(n) + 3);
        if (mode == "calls") {
            wavbench::scanCallsOnly(host, uint64_t(n) + 1);
            return 0;
        }
        WavParserHandle h = nullptr;
        return p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) ==
                       WAV_END_OF_TRACK
                   ? 0
                   : 1;
    }
    fprintf(stderr, "%s: unknown operation %s\n", argv[0], argv[1]);
    return 2;
}
