#include "push/pacing.h"

#include <time.h>

#include <algorithm>

#include "media/timing.h"

namespace wavgst {

namespace {

// Of a live producer, or any upstream slower than the grant: once about this
// much audio is held, and it took about as long to come while the process
// mostly waited for it, it goes out rather than waiting for the rest of the
// grant. A process that was busy all along (a slow processor, upstream's
// tiny buffers under emulation) is not waiting for a producer: its pieces
// stay whole.
constexpr GstClockTime kTrickle = 100 * GST_MSECOND;
// A wait this long times the next one from its start.
constexpr gint64 kSlowWaitUs = 10000;
// Pieces into a sink that may play in real time, and how much audio shows
// that it does not.
constexpr GstClockTime kPacedPiece = 250 * GST_MSECOND;
constexpr GstClockTime kPacedProof = GST_SECOND;

class SystemClocks final : public Clocks {
public:
    gint64 monotonicUs() override { return g_get_monotonic_time(); }
    gint64 processorUs() override {
        struct timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<gint64>(t.tv_sec) * G_USEC_PER_SEC + t.tv_nsec / 1000;
    }
};

Verdict goes(guint64 n, bool early = false) {
    Verdict v;
    v.ready = true;
    v.goes = n;
    v.early = early;
    return v;
}

}  // namespace

Clocks &systemClocks() {
    static SystemClocks clocks;
    return clocks;
}

void Pacing::pace() {
    paced_ = true;
    pacedAudio_ = 0;
    pacedTook_ = 0;
}

void Pacing::clockedSink() {
    pace();
    clocked_ = true;
}

void Pacing::notePace(const Track &t, gint64 us, GstClockTime lasts) {
    if (!timedByBytes(t) || lasts == 0 || clocked_) {
        return;
    }
    const GstClockTime took = static_cast<GstClockTime>(us) * GST_USECOND;
    if (!paced_) {
        if (took >= lasts / 2) {
            pace();
        }
        return;
    }
    pacedAudio_ += lasts;
    pacedTook_ += took;
    if (pacedAudio_ < kPacedProof) {
        return;
    }
    if (pacedTook_ < pacedAudio_ / 8) {
        paced_ = false;
    }
    pacedAudio_ = 0;
    pacedTook_ = 0;
}

// Whether upstream is slower than the grant: looked at each time about
// 100 ms more of audio has come. The process's processor time is a system
// call: counted from a wait's start only where the wait before was slow
// (or the stream starts), else from the first look that finds the audio
// coming slowly. What goes is whole units only, so the next piece starts on
// one.
bool Pacing::slowerThanTheGrant(const Track &t, const Held &in, Clocks &clocks, Verdict &v) {
    if (in.held < checkAt_) {
        return false;
    }
    checkAt_ = in.held + trickleStep_;
    const gint64 now = clocks.monotonicUs();
    const GstClockTime waited = static_cast<GstClockTime>(now - waitSince_) * GST_USECOND;
    if (now - waitSince_ >= kSlowWaitUs) {
        slowWait_ = true;
    }
    if (waited < kTrickle) {
        return false;
    }
    const guint64 into = in.pos + in.held - t.dataStart;
    const guint64 end = t.dataStart + into / t.timing.unitBytes * t.timing.unitBytes;
    const guint64 whole = end > in.pos ? end - in.pos : 0;
    if (whole < trickleStep_ || timeAt(t, whole) > waited * 3 / 2) {
        return false;
    }
    if (cpuSince_ < 0) {
        cpuSince_ = clocks.processorUs();
        cpuWallSince_ = now;
        return false;
    }
    if ((clocks.processorUs() - cpuSince_) * 2 > now - cpuWallSince_) {
        return false;
    }
    waitSince_ = 0;
    v = goes(whole, true);
    return true;
}

Verdict Pacing::pieceReady(const Track &t, const Held &in, Clocks &clocks) {
    guint64 want = in.grant;
    // Where the header says the data ends, the last piece goes as soon as
    // its bytes are here, whatever upstream does after (a pipe left open,
    // a server that promised more).
    const guint64 dataEnd = std::min(t.dataStart + t.timing.dataLength, in.windowEnd);
    if (t.dataStart > 0 && t.timing.dataLength > 0 && in.pos < dataEnd) {
        want = std::min(want, dataEnd - in.pos);
    }
    if (paced_) {
        if (pacedBytes_ == 0) {
            // A part where parts are cut: sent whole.
            pacedBytes_ =
                in.partBytes > 0 ? in.partBytes : std::max<guint64>(offsetAt(t, kPacedPiece, true), t.timing.unitBytes);
        }
        want = std::min(want, pacedBytes_);
    }
    if (in.held >= want || in.ended) {
        waitSince_ = 0;
        return goes(want);
    }
    Verdict v;
    if (!timedByBytes(t)) {
        v.wakeAt = in.pos + want;
        return v;
    }
    if (waitSince_ == 0) {
        waitSince_ = clocks.monotonicUs();
        cpuSince_ = slowWait_ ? clocks.processorUs() : -1;
        cpuWallSince_ = waitSince_;
        slowWait_ = false;
        if (trickleStep_ == 0) {
            trickleStep_ = std::max<guint64>(offsetAt(t, kTrickle, true), 1);
        }
        checkAt_ = in.held + trickleStep_;
    } else if (slowerThanTheGrant(t, in, clocks, v)) {
        return v;
    }
    v.wakeAt = in.pos + std::min(want, checkAt_);
    return v;
}

}  // namespace wavgst
