// Push mode's pacing as a function of its inputs: each case drives one
// stream's Pacing through a few looks, the clocks' readings given, and
// checks what goes out, where the next look is and how many times the
// clocks were read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "push/pacing.h"

namespace wavgst {
namespace {

constexpr guint64 kStart = 44;       // where the audio begins
constexpr guint64 kGrant = 65536;    // the most a piece may be
// At 44100 frames a second of 4 bytes each, a second of audio is 176400 bytes. A tenth of that is
// 17640 and a quarter is 44100, both whole frames, so a limit built from them never splits one.
constexpr guint64 kStep = 17640;     // 100 ms of 44.1 kHz 16-bit stereo
constexpr guint64 kQuarter = 44100;  // 250 ms of it
constexpr gint64 kT0 = 1000000;      // the first reading of the monotonic clock, us

// With `timed` false, `timing` keeps what Track gives it by default, which is how the cases get a
// track whose bytes carry no time. `length` counts from `dataStart`: at 100000, a piece that
// begins 90000 bytes into the audio can hold 10000 at most.
Track stereo(bool timed = true, guint64 length = 10000000) {
    Track t;
    t.rate = 44100;
    t.channels = 2;
    t.bits = 16;
    t.blockAlign = 4;
    t.bitRate = 44100 * 32;
    t.dataStart = kStart;
    if (timed) {
        t.timing = Timing{4, 1, length};
    }
    return t;
}

// Clocks that move only when a case sets them, so no result hangs on the machine's speed. Both
// readings add to one count, so a look that expects 1 read does not say which clock it was.
class Readings final : public Clocks {
public:
    gint64 wall = 0, cpu = 0;
    int reads = 0;
    gint64 monotonicUs() override {
        ++reads;
        return wall;
    }
    gint64 processorUs() override {
        ++reads;
        return cpu;
    }
};

// One look at a piece's wait: what is held (from kStart unless `pos` says
// otherwise), the clocks' readings, and what the pacing answers.
struct Look {
    guint64 held;
    gint64 wallUs, cpuUs;
    bool ready;
    // The two meanings have different origins: the bytes that go count from `pos`, while the next
    // look is an absolute offset in the stream and so includes kStart.
    guint64 goesOrWake;  // the bytes that go, else the offset of the next look
    bool early;
    int reads;           // of the clocks, during the look
    // The rows fill these fields by position, and those from here on may be left out. A new field
    // belongs at the end, or the values in the longer rows shift.
    guint64 pos = kStart;
    bool ended = false;
    guint64 part = 0;
    bool restartFirst = false;
};

// The looks of a case run in order on one Pacing, so each row depends on the state the rows before
// it left behind.
struct Case {
    std::string name;
    Track track;
    bool clocked;
    std::vector<Look> looks;
};

TEST(Pacing, WhatGoesAndWhenTheClocksAreRead) {
    // Held at the second look: 1000 bytes, then 100 ms more of audio and 2
    // bytes of a frame.
    const guint64 step2 = 1000 + kStep + 2;
    // The slow producer's case in numbers: 1000 bytes are held at first, so the next look is due
    // 17640 bytes later. At that look 18642 are held, 120 ms have passed and the processor worked
    // for 1 ms of them, so the piece goes early, cut to 18640 bytes, or 4660 frames. In the last
    // case 35280 bytes are held, and another 17640 would pass the quarter second, so the look is
    // set at 44100 bytes instead.
    const std::vector<Case> cases = {
        {"a quick upstream's piece goes whole, no clock read", stereo(), false,
         {{kGrant, kT0, 0, true, kGrant, false, 0}}},
        {"bytes short: the next look at 100 ms more of audio, then the piece", stereo(), false,
         {{1000, kT0, 0, false, kStart + 1000 + kStep, false, 2}, {kGrant, kT0 + 5000, 0, true, kGrant, false, 0}}},
        {"the data's end bounds the last piece", stereo(true, 100000), false,
         {{10000, kT0, 0, true, 10000, false, 0, kStart + 90000}}},
        {"upstream's end lets the piece go with what is held", stereo(), false,
         {{500, kT0, 0, true, kGrant, false, 0, kStart, true}}},
        {"not timed by bytes: woken at the piece's bytes, no clock read", stereo(false), false,
         {{1000, kT0, 0, false, kStart + kGrant, false, 0}}},
        {"a slow producer while the process waits: what came goes, whole units", stereo(), false,
         {{1000, kT0, 50, false, kStart + 1000 + kStep, false, 2},
          {step2, kT0 + 120000, 1050, true, step2 - 2, true, 2}}},
        {"a process busy all along waits for no producer: the piece stays whole", stereo(), false,
         {{1000, kT0, 50, false, kStart + 1000 + kStep, false, 2},
          {step2, kT0 + 120000, 100050, false, kStart + step2 + kStep, false, 2}}},
        {"audio that came faster than it lasts waits for the grant", stereo(), false,
         {{1000, kT0, 50, false, kStart + 1000 + kStep, false, 2},
          {3 * kStep + 2, kT0 + 120000, 60, false, kStart + kGrant, false, 1}}},
        {"under 100 ms waited: no piece yet", stereo(), false,
         {{1000, kT0, 50, false, kStart + 1000 + kStep, false, 2},
          {step2, kT0 + 50000, 60, false, kStart + step2 + kStep, false, 1}}},
        {"held short of the next look: no clock read", stereo(), false,
         {{1000, kT0, 50, false, kStart + 1000 + kStep, false, 2},
          {kStep, kT0 + 500000, 60, false, kStart + 1000 + kStep, false, 0}}},
        {"after a quick wait the processor is counted from the first slow look", stereo(), false,
         {{1000, kT0, 0, false, kStart + 1000 + kStep, false, 2},
          {kGrant, kT0 + 2000, 0, true, kGrant, false, 0},
          {1000, kT0 + 5000, 0, false, kStart + 1000 + kStep, false, 1},
          {step2, kT0 + 125000, 7000, false, kStart + step2 + kStep, false, 2},
          {step2 + kStep, kT0 + 245000, 8000, true, step2 + kStep - 2, true, 2}}},
        {"a wait that looked 10 ms in times the next from its start", stereo(), false,
         {{1000, kT0, 0, false, kStart + 1000 + kStep, false, 2},
          {step2, kT0 + 10000, 0, false, kStart + step2 + kStep, false, 1},
          {kGrant, kT0 + 12000, 0, true, kGrant, false, 0},
          {1000, kT0 + 15000, 0, false, kStart + 1000 + kStep, false, 2}}},
        {"a restart starts the wait afresh", stereo(), false,
         {{1000, kT0, 50, false, kStart + 1000 + kStep, false, 2},
          {step2, kT0 + 120000, 1050, false, kStart + step2 + kStep, false, 1, kStart, false, 0, true}}},
        {"into a clocked sink pieces are a quarter second", stereo(), true,
         {{kGrant, kT0, 0, true, kQuarter, false, 0}}},
        {"into a clocked sink where parts are cut, a part", stereo(), true,
         {{kGrant, kT0, 0, true, 32768, false, 0, kStart, false, 32768}}},
        {"a paced wait for a quarter second wakes at it", stereo(), true,
         {{1000, kT0, 0, false, kStart + 1000 + kStep, false, 2},
          {2 * kStep, kT0 + 10000, 0, false, kStart + kQuarter, false, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Pacing for each case, kept through its looks, since the start of a wait and its
        // readings must carry from one look to the next.
        Pacing p;
        if (c.clocked) {
            p.clockedSink();
        }
        Readings clocks;
        for (size_t i = 0; i < c.looks.size(); ++i) {
            SCOPED_TRACE("look " + std::to_string(i + 1));
            const Look &l = c.looks[i];
            if (l.restartFirst) {
                p.restart();
            }
            clocks.wall = l.wallUs;
            clocks.cpu = l.cpuUs;
            // Cleared before each look, so that the count checked below is that look's alone.
            clocks.reads = 0;
            Held in;
            in.pos = l.pos;
            in.held = l.held;
            in.grant = kGrant;
            // No window bounds a piece here, which leaves the grant, the data's end, the part and
            // the pace to do so.
            in.windowEnd = G_MAXUINT64;
            in.partBytes = l.part;
            in.ended = l.ended;
            const Verdict v = p.pieceReady(c.track, in, clocks);
            EXPECT_EQ(v.ready, l.ready);
            // `goes` is compared only when the piece is ready and `wakeAt` only when it is not.
            EXPECT_EQ(l.ready ? v.goes : v.wakeAt, l.goesOrWake);
            EXPECT_EQ(v.early, l.early);
            EXPECT_EQ(clocks.reads, l.reads);
        }
    }
}

// The pushes' times against the audio they carried, and whether the
// pieces are short after them.
TEST(Pacing, DownstreamPlayingInRealTimeIsFoundByThePushesTimes) {
    // The units differ: `us` is the time the push took in microseconds, `lasts` the length of its
    // audio in nanoseconds.
    struct Push {
        gint64 us;
        GstClockTime lasts;
    };
    struct PaceCase {
        std::string name;
        Track track;
        bool clocked;
        std::vector<Push> pushes;
        bool paced;
    };
    const GstClockTime q = 250 * GST_MSECOND;
    // The cases sit on both sides of each limit. Of a 250 ms piece, 125 ms is half and paces, 124
    // ms does not. Four pushes of 20 ms take 80 ms for a second of audio, under an eighth, and end
    // the pacing; four of 31.25 ms take 125 ms, exactly an eighth, and do not. Three quick pushes
    // cover only 750 ms, too little to end it.
    const std::vector<PaceCase> cases = {
        {"a push that took half the piece's time paces", stereo(), false, {{125000, q}}, true},
        {"a quick push does not", stereo(), false, {{124000, q}}, false},
        {"a push of no audio proves nothing", stereo(), false, {{1000000, 0}}, false},
        {"a second of quick pushes after pacing unpaces", stereo(), false,
         {{200000, q}, {20000, q}, {20000, q}, {20000, q}, {20000, q}}, false},
        {"under a second of them is no proof", stereo(), false, {{200000, q}, {20000, q}, {20000, q}, {20000, q}},
         true},
        {"a second that took an eighth of it stays paced", stereo(), false,
         {{200000, q}, {31250, q}, {31250, q}, {31250, q}, {31250, q}}, true},
        {"a clocked sink stays paced whatever the pushes", stereo(), true,
         {{1000, q}, {1000, q}, {1000, q}, {1000, q}, {1000, q}}, true},
        {"not timed by bytes: never paced", stereo(false), false, {{1000000, q}}, false},
    };
    for (const PaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Pacing p;
        if (c.clocked) {
            p.clockedSink();
        }
        for (const Push &push : c.pushes) {
            p.notePace(c.track, push.us, push.lasts);
        }
        EXPECT_EQ(p.paced(), c.paced);
        // Paced, a piece is a quarter second of the grant.
        Readings clocks;
        Held in;
        in.pos = kStart;
        // The whole grant is held, so the piece is ready at either size and only its length tells
        // whether the pace was applied.
        in.held = kGrant;
        in.grant = kGrant;
        in.windowEnd = G_MAXUINT64;
        const Verdict v = p.pieceReady(c.track, in, clocks);
        EXPECT_TRUE(v.ready);
        // A quarter second can be counted in bytes only where the track has a unit size; without
        // one the whole grant is expected.
        EXPECT_EQ(v.goes, c.paced && c.track.timing.unitBytes > 0 ? kQuarter : kGrant);
    }
}

}  // namespace
}  // namespace wavgst
