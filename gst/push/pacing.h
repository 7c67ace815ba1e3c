// How much of the stream push mode waits for before a piece goes out, as a
// function of what is held, where the plug-in is, the data's end, the grant
// and the clocks' readings: upstream faster than the grant gets whole
// pieces; a live or slow upstream gets what came once about 100 ms of audio
// took about as long to come while the process mostly waited; a sink that
// plays in real time gets pieces of about 250 ms. The clocks are asked
// through `Clocks` and only where a decision needs them: a quick upstream
// costs no clock and no division but once a piece.
#ifndef WAVGST_PACING_H
#define WAVGST_PACING_H

#include <gst/gst.h>

#include "media/track.h"

namespace wavgst {

// The monotonic clock and the process's processor time, in us.
class Clocks {
public:
    virtual gint64 monotonicUs() = 0;
    virtual gint64 processorUs() = 0;

protected:
    ~Clocks() = default;
};

// The system's.
Clocks &systemClocks();

// What a piece's wait looks at, each time upstream's bytes may have made
// it ready.
struct Held {
    guint64 pos = 0;        // the plug-in's position in the stream
    guint64 held = 0;       // bytes kept from `pos` on
    guint64 grant = 0;      // the most a piece may be (the lent buffer, the bound of what is kept)
    guint64 windowEnd = 0;  // where the window of audio the plug-in reads ends (host/view.h)
    guint64 partBytes = 0;  // the part pieces are cut in (element/pieces.h), 0 for none
    bool ended = false;     // upstream ended the stream
};

// Whether the piece goes now, and with how many bytes; else the stream
// offset that what is kept must reach before it is looked at again.
struct Verdict {
    bool ready = false;
    guint64 goes = 0;
    guint64 wakeAt = 0;
    bool early = false;  // upstream is slower than the grant: what came goes
};

// Push mode's pacing of one stream: reset by construction.
class Pacing {
public:
    // The next piece's wait, with what is held now.
    Verdict pieceReady(const Track &t, const Held &in, Clocks &clocks);

    // After a send of `lasts` of audio that took `us`: downstream may pace
    // the stream where the send took half the time the piece lasts or more.
    // It does not where the sends of a second of audio took under an
    // eighth of it: one quick send is no proof, as a clocked sink takes the
    // first piece at once and waits only for the next. Pieces are the grant
    // again once it does not.
    void notePace(const Track &t, gint64 us, GstClockTime lasts);

    // A sink downstream syncs to the clock: pieces are short from the
    // start, to the end.
    void clockedSink();

    // A seek or a restart: the piece's wait starts afresh.
    void restart() { waitSince_ = 0; }

    bool paced() const { return paced_; }

private:
    bool slowerThanTheGrant(const Track &t, const Held &in, Clocks &clocks, Verdict &v);
    void pace();

    // When the piece's bytes began to be awaited (0 while none is), and
    // since when the process's processor time is counted (-1: not yet), in
    // us; the bytes held at which the clock is looked at next; whether a
    // wait took long enough that the next is timed from its start.
    gint64 waitSince_ = 0, cpuSince_ = -1, cpuWallSince_ = 0;
    guint64 checkAt_ = 0;
    bool slowWait_ = true;
    guint64 trickleStep_ = 0;  // bytes of about 100 ms of the track's audio, once known
    // Downstream plays in real time: a sink downstream syncs to the clock
    // (`clocked_`), or a piece's send took about as long as the piece lasts.
    // Pieces are then about 250 ms long (`pacedBytes_`), so an application's
    // EOS, which waits for what the sink took to play out, ends the stream
    // soon; for the clocked sink to the end, else until the sends of a
    // second of audio or more (`pacedAudio_`) took under an eighth of it
    // (`pacedTook_`).
    bool paced_ = false, clocked_ = false;
    guint64 pacedBytes_ = 0;
    GstClockTime pacedAudio_ = 0, pacedTook_ = 0;
};

}  // namespace wavgst

#endif
