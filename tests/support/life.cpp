/*
 * Drives one parser from creation to deletion over a test host and collects broken promises as
 * text instead of stopping at the first. The bounds of the audio are taken from the seek that
 * creation left in the host's call log, so they must be worked out before reading clears that log.
 * Both reading passes then compare each piece with those bounds, with the stream's own bytes and
 * with the timestamp expected next. The host's count of fired faults, taken before a call and
 * compared after it, tells whether a result may be blamed on an injected fault.
 */
#include "life.h"

#include <string.h>

#include <algorithm>
#include <initializer_list>

namespace wavtest {
namespace {

class Liver {
public:
    Liver(TestHost &host, Life &life) : host_(host), life_(life) {}

    void run(uint64_t seekUs);

private:
    // firedBefore has to be taken in a statement before the call under test. Read in the same
    // argument list, it could be evaluated after the call, and a fault fired by the call would go
    // unnoticed.
    WavResult step(const char *call, WavResult r, size_t firedBefore) {
        const bool faulted = host_.faultsFired() > firedBefore;
        life_.steps.push_back({call, r, faulted, faulted ? host_.lastFired() : TestHost::Fired{}});
        return r;
    }
    void violation(const std::string &what) { life_.violations.push_back(what); }
    // A result outside the list is noted and the run goes on, so one life can report several
    // violations.
    void expectIn(const char *call, WavResult r, std::initializer_list<WavResult> allowed) {
        if (std::find(allowed.begin(), allowed.end(), r) == allowed.end()) {
            violation(std::string(call) + " returned undocumented " + std::to_string(r));
        }
    }
    void queries();
    void findDataBounds();
    void readToEnd(const char *phase);

    TestHost &host_;
    Life &life_;
    WavParserHandle h_ = nullptr;
    // The audio occupies the bytes from dataStart_ up to, but not including, dataEnd_.
    uint64_t dataStart_ = 0;
    uint64_t dataEnd_ = 0;
    // What the next piece must carry: the previous piece's timestamp plus its duration, or the
    // whole second after a seek.
    uint64_t nextTimestamp_ = 0;
};

// None of these calls may fail once creation has succeeded, even if a fault fired during creation.
// The values put in v overwrite each other because only the results matter there.
void Liver::queries() {
    uint32_t v = 0, media = 0, type = 0, subtype = 0;
    uint64_t movie = 0, track = 0;
    uint8_t *data = nullptr;
    uint32_t size = 0;
    const WavResult results[] = {
        WAVGetNumTracks(h_, &v), WAVIsSeekable(h_, &v), WAVGetReadMode(h_, &v),
        WAVGetMovieDuration(h_, &movie), WAVGetTrackDuration(h_, 0, &track),
        WAVGetTrackType(h_, 0, &media, &type, &subtype), WAVGetBitRate(h_, 0, &v),
        WAVGetAudioSampleRate(h_, 0, &v), WAVGetAudioNumChannels(h_, 0, &v),
        WAVGetAudioBitsPerSample(h_, 0, &v), WAVGetAudioBlockAlign(h_, 0, &v),
        WAVGetCodecData(h_, 0, &data, &size), WAVSetReadMode(h_, 0)};
    for (WavResult r : results) {
        if (r != WAV_OK) {
            violation("a query failed with " + std::to_string(r));
        }
    }
    // The stream has a single track, so the movie and the track must last equally long.
    if (movie != track || media != WAV_MEDIA_AUDIO || type > WAV_DECODER_MPEG) {
        violation("inconsistent track properties");
    }
    if (!((data == nullptr && size == 0) || (data != nullptr && size == 4))) {
        violation("codec data neither absent nor 4 bytes");
    } else if (data != nullptr) {
        uint8_t copy[4];
        memcpy(copy, data, 4);  // must be readable
        (void)copy;
    }
}

// Where the audio must lie, worked out from the stream itself: the data
// size field sits just before the position creation left the stream at.
void Liver::findDataBounds() {
    const auto seeks = host_.callsOf(Op::Seek);
    dataStart_ = seeks.empty() ? 0 : seeks.back().arg;
    const std::vector<uint8_t> &s = host_.stream();
    // At least four bytes must precede the audio, or the size field read below would start before
    // the stream. Returning here leaves dataEnd_ at 0, so any piece handed out later counts as
    // outside the data.
    if (dataStart_ < 4 || dataStart_ > s.size()) {
        violation("creation left the stream outside it");
        return;
    }
    const uint8_t *f = s.data() + dataStart_ - 4;
    // The field is little-endian: bytes 10 27 00 00 (hex) give 10000. The top byte is widened
    // before its shift because, as an int, a value of 0x80 or more would reach the sign bit.
    const uint64_t size = f[0] | f[1] << 8 | f[2] << 16 | uint64_t(f[3]) << 24;
    const uint64_t total = host_.reportedSize();
    // The field may claim more than the host says it has. With the audio at 44, a field of 10000
    // and a reported size of 5044, the data ends at 5044.
    dataEnd_ = total < dataStart_ ? dataStart_ : std::min(dataStart_ + size, total);
}

// Reads until the track ends, the host keeps failing or the limit is passed. The limit turns a
// parser that never reports the end into a violation instead of a hang.
void Liver::readToEnd(const char *phase) {
    // Every piece takes at least one byte of a finite stream.
    const size_t limit = host_.stream().size() + 8;
    unsigned failuresInARow = 0;
    for (size_t i = 0; i <= limit; ++i) {
        // Leaves only this piece's calls in the log, which the check for a single read below
        // relies on.
        host_.clearCalls();
        const size_t fired = host_.faultsFired();
        TestHost::Piece piece;
        const WavResult r = step(phase, host_.next(h_, piece), fired);
        if (r == WAV_END_OF_TRACK && life_.steps.back().faulted) {
            continue;  // a 0-byte read ends nothing for good: the stream goes on
        }
        // An end that no fault explains has to last, so one more call must give it again. If a
        // fault fires during that extra call, its own error is accepted too.
        if (r == WAV_END_OF_TRACK) {
            const size_t again = host_.faultsFired();
            const WavResult after = step("after end", host_.next(h_, piece), again);
            if (life_.steps.back().faulted) {
                expectIn("a faulted call after the end", after,
                         {WAV_END_OF_TRACK, WAV_OK, WAV_ERR_NO_OUTPUT_BUFFER, WAV_ERR_READ_FAILED});
            } else {
                expectIn("a call after the end", after, {WAV_END_OF_TRACK});
            }
            return;
        }
        expectIn(phase, r, {WAV_OK, WAV_ERR_NO_OUTPUT_BUFFER, WAV_ERR_READ_FAILED});
        if (r != WAV_OK) {
            // Injected faults are one-shot, so the player tries again; a host
            // that keeps failing (too small a grant) ends the reading.
            if (++failuresInARow > 2) {
                return;
            }
            continue;
        }
        failuresInARow = 0;
        const auto reads = host_.callsOf(Op::Read);
        if (reads.size() != 1) {
            violation("a piece took other than one read");
            continue;
        }
        // The position before the read, so it is the offset of the piece's first byte in the
        // stream.
        const uint64_t from = reads[0].pos;
        const bool hostLied = life_.steps.back().faulted && (life_.steps.back().fault.fault == Fault::Over ||
                                                             life_.steps.back().fault.fault == Fault::Phantom);
        if (hostLied) {
            // A host that reports bytes it never read: only the buffer bound holds.
        } else if (from < dataStart_ || from + piece.size > dataEnd_) {
            violation("a piece from outside the data chunk");
        } else if (piece.size == 0 ||
                   memcmp(piece.bytes.data(), host_.stream().data() + from, piece.size) != 0) {
            violation("a piece that is not the stream's bytes");
        }
        // Checked for pieces from a lying host as well, since their durations must still add up.
        if (piece.timestamp != nextTimestamp_) {
            violation("timestamps do not chain");
        }
        nextTimestamp_ = piece.timestamp + piece.duration;
    }
    violation(std::string(phase) + ": no end of track");
}

void Liver::run(uint64_t seekUs) {
    size_t fired = host_.faultsFired();
    const WavResult created = step("create", host_.create(&h_), fired);
    expectIn("create", created,
             {WAV_OK, WAV_END_OF_TRACK, WAV_ERR_OUT_OF_MEMORY, WAV_ERR_OPEN_FAILED,
              WAV_ERR_READ_FAILED, WAV_ERR_BAD_SAMPLE_WIDTH});
    if (created == WAV_OK) {
        // Comes first because it needs creation's last seek, still in the log at this point.
        findDataBounds();
        queries();
        step("enable", WAVEnableTrack(h_, 0, 1), host_.faultsFired());
        readToEnd("read");

        // A disabled track reads nothing and asks the host for nothing.
        WAVEnableTrack(h_, 0, 0);
        host_.clearCalls();
        TestHost::Piece piece;
        expectIn("read while disabled", host_.next(h_, piece), {WAV_ERR_TRACK_DISABLED});
        if (!host_.calls().empty()) {
            violation("a disabled track called the host");
        }
        // Enabling twice in a row also covers the call on a track that is already enabled.
        WAVEnableTrack(h_, 0, 1);
        WAVEnableTrack(h_, 0, 1);

        uint64_t t = seekUs;
        fired = host_.faultsFired();
        step("seek", WAVSeek(h_, 0, &t), fired);
        uint64_t duration = 0;
        WAVGetMovieDuration(h_, &duration);
        // A seek may rewrite the time only to clamp it to the duration.
        if (t != seekUs && t != duration) {
            violation("seek changed the time to neither itself nor the duration");
        }
        // Seeks land on whole seconds: 2500000 makes the next piece start at 2000000.
        nextTimestamp_ = t / 1000000 * 1000000;
        readToEnd("read after seek");
        fired = host_.faultsFired();
        step("delete", WAVDeleteParser(h_), fired);
    } else if (h_ != nullptr) {
        violation("a failed creation wrote the handle");
    }
    // Taken after deletion, when nothing may be held any more. A failed creation comes here too
    // and must have given everything back itself.
    const std::string ledger = host_.ledger();
    if (!ledger.empty()) {
        violation("ledger: " + ledger);
    }
}

}  // namespace

// Each run starts with a null handle and an expected timestamp of 0, but the host keeps its
// problems and call totals from earlier use.
Life liveOnce(TestHost &host, uint64_t seekUs) {
    Life life;
    Liver(host, life).run(seekUs);
    return life;
}

}  // namespace wavtest
