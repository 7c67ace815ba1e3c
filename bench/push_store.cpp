// Push mode's store of upstream's buffers (gst/push/held_bytes.h) against
// GStreamer's GstAdapter, over 4 KiB buffers as pushfilesrc and fdsrc push
// them: a header read in small reads moving forward through 1 MiB held, as
// the plug-in's creation reads a long header, and pieces of 64 KiB copied
// out and let go, as the stream's audio leaves. Compare each pair's times
// within one run.
#include <benchmark/benchmark.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>

#include "push/held_bytes.h"

namespace {

constexpr gsize kBuffer = 4096;
constexpr gsize kHeader = 1 << 20;
constexpr gsize kPiece = 64 * 1024;
constexpr gsize kRead = 12, kStep = 8;

GstBuffer *upstreamBuffer() { return gst_buffer_new_allocate(nullptr, kBuffer, nullptr); }

void pushHeld(wavgst::HeldBytes &held) {
    wavgst::HeldBuffer b;
    if (wavgst::mapHeld(upstreamBuffer(), b)) {
        held.push(b);
    }
}

void HeaderReads_HeldBytes(benchmark::State &state) {
    guint8 out[kRead];
    for (auto _ : state) {
        wavgst::HeldBytes held;
        for (gsize i = 0; i < kHeader / kBuffer; ++i) {
            pushHeld(held);
        }
        for (gsize at = 0; at + kRead <= kHeader; at += kStep) {
            held.copy(out, at, kRead);
            benchmark::DoNotOptimize(out);
        }
    }
}

void HeaderReads_GstAdapter(benchmark::State &state) {
    guint8 out[kRead];
    for (auto _ : state) {
        GstAdapter *adapter = gst_adapter_new();
        for (gsize i = 0; i < kHeader / kBuffer; ++i) {
            gst_adapter_push(adapter, upstreamBuffer());
        }
        for (gsize at = 0; at + kRead <= kHeader; at += kStep) {
            gst_adapter_copy(adapter, out, at, kRead);
            benchmark::DoNotOptimize(out);
        }
        g_object_unref(adapter);
    }
}

void Pieces_HeldBytes(benchmark::State &state) {
    static guint8 out[kPiece];
    wavgst::HeldBytes held;
    for (auto _ : state) {
        for (gsize i = 0; i < kPiece / kBuffer; ++i) {
            pushHeld(held);
        }
        held.copy(out, 0, kPiece);
        held.flush(kPiece);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece));
}

void Pieces_GstAdapter(benchmark::State &state) {
    static guint8 out[kPiece];
    GstAdapter *adapter = gst_adapter_new();
    for (auto _ : state) {
        for (gsize i = 0; i < kPiece / kBuffer; ++i) {
            gst_adapter_push(adapter, upstreamBuffer());
        }
        gst_adapter_copy(adapter, out, 0, kPiece);
        gst_adapter_flush(adapter, kPiece);
        benchmark::DoNotOptimize(out);
    }
    g_object_unref(adapter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPiece));
}

BENCHMARK(HeaderReads_HeldBytes);
BENCHMARK(HeaderReads_GstAdapter);
BENCHMARK(Pieces_HeldBytes);
BENCHMARK(Pieces_GstAdapter);

}  // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
