// The plug-in's two measured lives, shared by the timing and the counting
// programs so both measure the same thing.
#ifndef WAV_BENCH_PLUGIN_RUNS_H
#define WAV_BENCH_PLUGIN_RUNS_H

#include "mem_host.h"
#include "plugin.h"

namespace wavbench {

// Create and delete; false when the creation fails.
inline bool openOnce(const wavplugin::Plugin &p, MemHost &host) {
    WavParserHandle h = nullptr;
    if (p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) != WAV_OK) {
        return false;
    }
    p.destroy(h);
    return true;
}

// Create, pull every piece (each consumed), delete; the consumption's sum.
inline uint64_t pullAll(const wavplugin::Plugin &p, MemHost &host) {
    WavParserHandle h = nullptr;
    if (p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) != WAV_OK) {
        return 0;
    }
    p.enableTrack(h, 0, 1);
    uint64_t sum = 0;
    uint32_t track, size, flags;
    uint8_t *buffer;
    uint64_t ts, dur;
    while (p.nextSample(h, &track, &buffer, host.context(), &size, &ts, &dur, &flags) == WAV_OK) {
        sum += consume(buffer, size);
    }
    p.destroy(h);
    return sum;
}

// A scan's host calls with nothing of the plug-in: per window one tell, one
// 128-byte read and one seek back 3 bytes, through the same tables, until a
// read returns fewer than 4 bytes or `windows` have been made.
inline void scanCallsOnly(MemHost &host, uint64_t windows) {
    const HostFileServices &f = host.opaqueFiles();
    uint8_t window[128];
    void *s = f.open(nullptr, "rb", host.context());
    f.getSize(s, host.context());
    for (uint64_t w = 0; w < windows; ++w) {
        const uint64_t pos = f.tell(s, host.context());
        const int32_t n = f.read(s, window, sizeof window, host.context());
        // The window is used: its read cannot be optimised away.
        __asm__ __volatile__("" : : "r"(window) : "memory");
        if (n < 4) {
            break;
        }
        f.seek(s, pos + uint64_t(n) - 3, 0, host.context());
    }
    f.close(s, host.context());
}

}  // namespace wavbench

#endif
