// What the plug-in costs over the work the host does anyway: payload
// delivery, opening and scanning, each beside its bound (the same host work
// with nothing of the plug-in) and beside libsndfile where it applies.
// Ratios come from medians measured in the same run.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>

#include "mem_host.h"
#include "plugin.h"
#include "plugin_runs.h"

#ifdef WAV_BENCH_SNDFILE
#include <sndfile.h>
#endif

using wavbench::MemHost;
using wavplugin::Plugin;

namespace {

// Loads the plug-in on the first call and hands out the same instance from then on. The static
// initialiser runs once, so a failed load is not retried: it prints the error and ends the process
// with status 2.
Plugin &plugin() {
    static Plugin p;
    static bool loaded = [] {
        std::string error;
        if (!p.load(WAV_BENCH_PLUGIN, error)) {
            fprintf(stderr, "cannot load %s: %s\n", WAV_BENCH_PLUGIN, error.c_str());
            exit(2);
        }
        return true;
    }();
    (void)loaded;
    return p;
}

constexpr uint32_t kMiB = 1u << 20;

// Each size is built once and kept for the whole run. MemHost holds only a reference to its image,
// so the returned vector has to stay in place. std::map never moves its elements, so adding
// another size leaves earlier references valid.
const std::vector<uint8_t> &stream(uint32_t audioBytes) {
    static std::map<uint32_t, std::vector<uint8_t>> cache;
    auto it = cache.find(audioBytes);
    if (it == cache.end()) {
        it = cache.emplace(audioBytes, wavbench::canonicalStream(audioBytes)).first;
    }
    return it->second;
}

// ---- Payload -----------------------------------------------------------

void PayloadPlugin(benchmark::State &state) {
    const auto &image = stream(static_cast<uint32_t>(state.range(0)));
    const uint32_t grant = static_cast<uint32_t>(state.range(1));
    const Plugin &p = plugin();
    MemHost host(image, grant);
    uint64_t sum = 0;
    for (auto _ : state) {
        sum += wavbench::pullAll(p, host);
    }
    benchmark::DoNotOptimize(sum);
    // Counts the audio alone: the 44 header bytes are left out here and in the two other payload
    // benchmarks, so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The copy the host does anyway: the same data chunk read by the same host
// read, in the same pieces, into the same buffer, with the same consumption.
void PayloadBound(benchmark::State &state) {
    const auto &image = stream(static_cast<uint32_t>(state.range(0)));
    const uint32_t grant = static_cast<uint32_t>(state.range(1));
    MemHost host(image, grant);
    const HostFileServices &f = host.opaqueFiles();
    uint64_t sum = 0;
    for (auto _ : state) {
        void *s = f.open(nullptr, "rb", host.context());
        // The audio starts after 12 bytes of RIFF header, 24 of fmt chunk (8 + 16) and 8 of data
        // chunk header: 12 + 24 + 8 = 44.
        f.seek(s, 44, 0, host.context());
        int32_t n;
        // The host's read returns 0 at the end of the image, which ends the loop. With 1 MiB of
        // audio and a grant of 16384 that is 64 full pieces, then one empty read.
        while ((n = f.read(s, host.buffer(), grant, host.context())) > 0) {
            sum += wavbench::consume(host.buffer(), uint32_t(n));
        }
        f.close(s, host.context());
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

#ifdef WAV_BENCH_SNDFILE
// The state behind libsndfile's callbacks, passed to them as the user pointer. It borrows the
// image, and a new one per iteration starts each open at position 0.
struct Virtual {
    const std::vector<uint8_t> *image;
    sf_count_t pos;
};

// The lambdas capture nothing, so they convert to the plain function pointers libsndfile expects;
// everything they need comes through u.
SF_VIRTUAL_IO virtualIo() {
    SF_VIRTUAL_IO io;
    io.get_filelen = [](void *u) { return sf_count_t(static_cast<Virtual *>(u)->image->size()); };
    io.seek = [](sf_count_t off, int whence, void *u) {
        Virtual &v = *static_cast<Virtual *>(u);
        const sf_count_t size = sf_count_t(v.image->size());
        // Any whence other than SEEK_SET and SEEK_CUR counts from the end, where off is normally
        // zero or negative.
        v.pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? v.pos + off : size + off;
        return v.pos;
    };
    io.read = [](void *dst, sf_count_t count, void *u) {
        Virtual &v = *static_cast<Virtual *>(u);
        const sf_count_t size = sf_count_t(v.image->size());
        // Clamps the read to what is left, and to 0 at or past the end. With an image of 4140
        // bytes and pos at 4100, a request for 100 gives 40.
        const sf_count_t n = v.pos >= size ? 0 : (count < size - v.pos ? count : size - v.pos);
        memcpy(dst, v.image->data() + v.pos, size_t(n));
        v.pos += n;
        return n;
    };
    io.write = [](const void *, sf_count_t, void *) { return sf_count_t(0); };
    io.tell = [](void *u) { return static_cast<Virtual *>(u)->pos; };
    return io;
}

void PayloadSndfile(benchmark::State &state) {
    const auto &image = stream(static_cast<uint32_t>(state.range(0)));
    const uint32_t grant = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> buffer(grant);
    SF_VIRTUAL_IO io = virtualIo();
    uint64_t sum = 0;
    for (auto _ : state) {
        Virtual v{&image, 0};
        SF_INFO info{};
        SNDFILE *f = sf_open_virtual(&io, SFM_READ, &info, &v);
        sf_count_t n;
        // sf_read_raw counts in bytes and wants whole frames; both registered grants are multiples
        // of the 4-byte stereo frame.
        while ((n = sf_read_raw(f, buffer.data(), grant)) > 0) {
            sum += wavbench::consume(buffer.data(), uint32_t(n));
        }
        sf_close(f);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSndfile(benchmark::State &state) {
    const auto &image = stream(4096);
    SF_VIRTUAL_IO io = virtualIo();
    for (auto _ : state) {
        Virtual v{&image, 0};
        SF_INFO info{};
        SNDFILE *f = sf_open_virtual(&io, SFM_READ, &info, &v);
        benchmark::DoNotOptimize(f);
        sf_close(f);
    }
}
#endif

// ---- Open --------------------------------------------------------------

void OpenPlugin(benchmark::State &state) {
    const auto &image = stream(4096);
    const Plugin &p = plugin();
    MemHost host(image, WAV_SAMPLE_READ_SIZE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(wavbench::openOnce(p, host));
    }
}

// ---- Scan --------------------------------------------------------------

const std::vector<uint8_t> &scanStream(int64_t which) {
    // Both streams are built on the first call, whichever is asked for, and live until exit, so a
    // MemHost can refer to them.
    static const std::vector<uint8_t> list = wavbench::listBeforeData(kMiB, 4096);
    static const std::vector<uint8_t> noRiff = wavbench::noRiff(64 * size_t(kMiB));
    return which == 0 ? list : noRiff;
}

// The 128-byte windows a creation reads, counted once through a host whose
// read counts them.
uint64_t windowsOf(const std::vector<uint8_t> &image) {
    // Static because the read callback must be a plain function pointer and so cannot capture a
    // local. It is reset on each call, and two calls must not overlap.
    static uint64_t windows;
    windows = 0;
    MemHost host(image, WAV_SAMPLE_READ_SIZE);
    // A copy of the host's table, so that only this creation goes through the counting read.
    HostFileServices files = *host.files();
    files.read = [](void *s, void *dst, uint32_t count, void *app) {
        // Adds 1 when the size asked for is exactly 128. A window cut short by the end of the
        // stream still counts, since the request decides and not the result.
        windows += count == 128;
        return MemHost::read(s, dst, count, app);
    };
    WavParserHandle h = nullptr;
    // Only a successful creation leaves a handle to destroy. The stream without "RIFF" yields
    // none, yet its windows have been counted by then.
    if (plugin().create(0, &files, host.memory(), host.buffers(), host.context(), &h) == WAV_OK) {
        plugin().destroy(h);
    }
    return windows;
}

void ScanPlugin(benchmark::State &state) {
    const auto &image = scanStream(state.range(0));
    const Plugin &p = plugin();
    MemHost host(image, WAV_SAMPLE_READ_SIZE);
    for (auto _ : state) {
        WavParserHandle h = nullptr;
        if (p.create(0, host.files(), host.memory(), host.buffers(), host.context(), &h) == WAV_OK) {
            p.destroy(h);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// The scan's host calls, window for window, with no search.
void ScanBound(benchmark::State &state) {
    const auto &image = scanStream(state.range(0));
    // Counted before the timed loop, so the plug-in's creation adds nothing to the bound's time.
    const uint64_t windows = windowsOf(image);
    MemHost host(image, WAV_SAMPLE_READ_SIZE);
    for (auto _ : state) {
        wavbench::scanCallsOnly(host, windows);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// The argument names and their order become part of each benchmark's name, such as
// "PayloadPlugin/bytes:1048576/grant:16384". The ratios in main look results up by these strings,
// so a change here needs the same change there.
void payloadArgs(benchmark::internal::Benchmark *b) {
    for (int64_t size : {int64_t(kMiB), int64_t(64) * kMiB}) {
        for (int64_t grant : {16384, 256 * 1024}) {
            b->Args({size, grant});
        }
    }
    b->ArgNames({"bytes", "grant"});
}

BENCHMARK(PayloadPlugin)->Apply(payloadArgs);
BENCHMARK(PayloadBound)->Apply(payloadArgs);
#ifdef WAV_BENCH_SNDFILE
BENCHMARK(PayloadSndfile)->Apply(payloadArgs);
BENCHMARK(OpenSndfile);
#endif
BENCHMARK(OpenPlugin);
BENCHMARK(ScanPlugin)->Arg(0)->Arg(1)->ArgName("stream");
BENCHMARK(ScanBound)->Arg(0)->Arg(1)->ArgName("stream");

// Keeps the median (or, without repetitions, the only) time of each
// benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Uses run_name, which lacks the "_median" suffix, so aggregates and single runs share one
    // key.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                median_[name] = r.GetAdjustedRealTime();
            } else if (r.run_type == Run::RT_Iteration && median_.count(name) == 0) {
                single_[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Gives 0 for a benchmark that was not measured, for instance one excluded by a filter;
    // ratio() then prints no line.
    double time(const std::string &name) const {
        auto m = median_.find(name);
        if (m != median_.end()) {
            return m->second;
        }
        auto s = single_.find(name);
        return s != single_.end() ? s->second : 0;
    }

private:
    std::map<std::string, double> median_, single_;
};

// The target is only printed beside the result, not compared with it. Times of 1.53 and 1.50 print
// as 1.020.
void ratio(const RatioReporter &r, const char *what, const std::string &a, const std::string &b,
           const char *target) {
    const double ta = r.time(a), tb = r.time(b);
    if (ta > 0 && tb > 0) {
        printf("  %-44s %6.3f   %s\n", what, ta / tb, target);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Medians of interleaved repetitions unless told otherwise: the machines
    // this runs on are shared and noisy.
    std::vector<char *> withDefaults(argv, argv + argc);
    // Writable arrays, because argv holds char pointers; static, so they outlast any use the
    // library makes of them.
    static char reps[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    bool repsGiven = false;
    for (int i = 1; i < argc; ++i) {
        // 23 is the length of "--benchmark_repetitions", so the value after it does not matter. If
        // the option is given, none of the three defaults is added.
        repsGiven |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    }
    if (!repsGiven) {
        // Placed right after the program name, ahead of the caller's options, so that a later
        // option of the same name wins.
        withDefaults.insert(withDefaults.begin() + 1, {reps, interleave, aggregates});
    }
    // Taken before the terminating null is added, so argc does not count it. data() is read after
    // push_back, which may move the array.
    argc = static_cast<int>(withDefaults.size());
    withDefaults.push_back(nullptr);
    argv = withDefaults.data();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so whatever remains is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Loads the plug-in ahead of the benchmarks, which keeps the loading out of the first timing.
    plugin();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nratios of medians (first / second)                    target\n");
    // These must spell the sizes and grants of payloadArgs in decimal: 64 * 1048576 = 67108864 and
    // 256 * 1024 = 262144.
    for (const char *size : {"1048576", "67108864"}) {
        for (const char *grant : {"16384", "262144"}) {
            const std::string args = std::string("/bytes:") + size + "/grant:" + grant;
            const std::string label = std::string(size[0] == '1' ? "1 MiB" : "64 MiB") + ", grant " + grant;
            ratio(reporter, ("payload " + label + ": plug-in / bound").c_str(), "PayloadPlugin" + args,
                  "PayloadBound" + args, "<= 1.02");
#ifdef WAV_BENCH_SNDFILE
            ratio(reporter, ("payload " + label + ": plug-in / libsndfile").c_str(),
                  "PayloadPlugin" + args, "PayloadSndfile" + args, "< 1");
            ratio(reporter, ("payload " + label + ": libsndfile / bound").c_str(),
                  "PayloadSndfile" + args, "PayloadBound" + args, "(peer)");
#endif
        }
    }
#ifdef WAV_BENCH_SNDFILE
    ratio(reporter, "open: plug-in / libsndfile", "OpenPlugin", "OpenSndfile", "<= 0.1");
#else
    printf("  libsndfile comparisons skipped: built without libsndfile\n");
#endif
    ratio(reporter, "scan, 1 MiB LIST: plug-in / bound", "ScanPlugin/stream:0", "ScanBound/stream:0",
          "<= 1.2");
    ratio(reporter, "scan, 64 MiB without RIFF: plug-in / bound", "ScanPlugin/stream:1",
          "ScanBound/stream:1", "<= 1.2");
    return 0;
}
