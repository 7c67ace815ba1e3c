// The plug-in's two measured lives, shared by the timing and the counting
// programs so both measure the same thing.
#ifndef WAV_BENCH_PLUGIN_RUNS_H
#define WAV_BENCH_PLUGIN_RUNS_H

#include "mem_host.h"
#include "plugin.h"

namespace wavbench {

// Create and delete; false when the creation fails.
inline bool openOnce(const wavprobe::Plugin &p, MemHost &host) {
    WavParserHandle h = nullptr;
    if (p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) != WAV_OK) {
        return false;
    }
    p.destroy(h);
    return true;
}

// Create, pull every piece (each consumed), delete; the consumption's sum.
inline uint64_t pullAll(const wavprobe::Plugin &p, MemHost &host) {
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

}  // namespace wavbench

#endif
