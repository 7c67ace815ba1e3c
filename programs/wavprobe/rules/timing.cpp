// Timing: the fmt fields the plug-in's duration and bit rate come from,
// against the coding's own arithmetic on the audio the file holds.
#include <stdlib.h>

#include "rule.h"

namespace wavprobe {
namespace rules {
namespace {

// The fields the timing rules judge: the plug-in's own, read from the fmt
// chunk itself (a misread has a finding of its own).
const WalkFormat *judged(const Facts &f) {
    // The result points into f.p and is not a copy. Because a misread fmt chunk gives null, the
    // rules below can add field offsets to p.fmtAt and know that the edits land on the fields they
    // judged.
    const PluginReading &p = f.p;
    return p.result == WAV_OK && p.fmt && p.data && !f.fmtMisread && f.riffWave ? &p.format : nullptr;
}

// Rounds the width up to whole bytes before multiplying: 12 bits take (12 + 7) / 8 = 2 bytes, so
// stereo gives 4. A width or channel count of 0 gives 0, which callers must check before dividing.
uint32_t frameBytes(const WalkFormat &fm) { return uint32_t(fm.channels) * ((fm.bitsPerSample + 7u) / 8u); }

// Bytes of block header per channel: 4 for IMA ADPCM (tag 17), 7 for Microsoft's. Any other tag
// also gets 7, so call this only after isAdpcm has accepted the tag.
uint32_t blockHeader(uint16_t tag) { return tag == 17 ? 4 : 7; }
// Samples per channel that the block header itself carries: one for IMA, two for Microsoft. They
// come on top of those packed in the rest of the block.
uint32_t headerSamples(uint16_t tag) { return tag == 17 ? 1 : 2; }
// A width of 0 is read as 4 bits a sample, so a header that leaves the field empty can still be
// worked out.
uint32_t adpcmBits(const WalkFormat &fm) { return fm.bitsPerSample == 0 ? 4 : fm.bitsPerSample; }
uint32_t samplesInBlock(const WalkFormat &fm, uint32_t align) { return adpcmSamplesInBlock(fm, align); }

// How long the audio lasts by the coding's own arithmetic; false when the
// fields do not say.
bool trueDuration(const WalkFormat &fm, uint64_t n, uint64_t &us) {
    const uint16_t tag = fm.codingTag();
    // The rate divides in both branches below, so 0 has to be turned away first.
    if (fm.sampleRate == 0) {
        return false;
    }
    if (isFramed(tag)) {
        const uint32_t frame = frameBytes(fm);
        if (frame == 0) {
            return false;
        }
        // n / frame drops a partial last frame: 176402 bytes in frames of 4 are 44100 frames,
        // which last 1000000 us at 44100 Hz. mulDiv keeps the product with 1000000 from
        // overflowing on long audio.
        us = mulDiv(n / frame, 1000000, fm.sampleRate);
        return true;
    }
    if (isAdpcm(tag)) {
        const uint32_t per = samplesInBlock(fm, fm.blockAlign);
        if (fm.blockAlign == 0 || per == 0) {
            return false;
        }
        // Whole blocks are counted first, then the samples of a short last block. IMA mono in
        // blocks of 512 bytes holds 1017 samples each, so 1100 bytes give 2 x 1017 plus 145 for
        // the last 76 bytes, 2179 in all. A remainder too short for a block header adds 0.
        const uint64_t samples = n / fm.blockAlign * per + samplesInBlock(fm, uint32_t(n % fm.blockAlign));
        us = mulDiv(samples, 1000000, fm.sampleRate);
        return true;
    }
    // For other codings, length and header fields alone do not give a duration, so
    // durationMismatch stays silent on them.
    return false;
}

// Beyond the truncations of either arithmetic: more than a millisecond and
// more than half a percent.
bool differs(uint64_t a, uint64_t b) {
    // The smaller is taken from the larger, as an unsigned difference would wrap the other way
    // round.
    const uint64_t d = a > b ? a - b : b - a;
    // Both limits must be passed. 1000000 against 995000 does not differ, as 5000 x 200 only
    // equals the larger value; 994999 does. The millisecond keeps very short audio quiet: 10
    // against 900 us is a large share but a small gap.
    return d > 1000 && d * 200 > (a > b ? a : b);
}

// The first two figures are the plug-in's own; us must come from trueDuration, so the text sets
// both arithmetics side by side.
std::string timingDetail(const PluginReading &p, uint64_t us) {
    return "the plug-in reports " + num(p.duration) + " us and " + num(p.bitRate) + " bit/s; the " +
           bytes(p.dataSize) + " of audio last " + num(us) + " us";
}

void blockAlignMismatch(const Facts &f, std::vector<Finding> &out) {
    const WalkFormat *fm = judged(f);
    // With no channels or no width the expected alignment would be 0, and there would be nothing
    // sound to re-write it to.
    if (fm == nullptr || !isFramed(fm->codingTag()) || fm->channels == 0 || fm->bitsPerSample == 0) {
        return;
    }
    const uint32_t want = frameBytes(*fm);
    // The field is 16 bits wide, so a frame of more than 65535 bytes has no right value that could
    // be written there.
    if (fm->blockAlign == want || want > 0xFFFF) {
        return;
    }
    // Skips the chunk's id and size. From here the byte rate is at 8, the block alignment at 12
    // and the ADPCM samples per block at 18. With the fmt chunk at 12, as in the rules' examples,
    // these are file offsets 28, 32 and 38.
    const uint64_t fields = f.p.fmtAt + 8;
    std::vector<Edit> fix = {writeLe16(fields + 12, static_cast<uint16_t>(want))};
    std::string note = "re-write the block alignment as " + num(want);
    // A byte rate worked out from the wrong alignment is wrong with it.
    const uint64_t rate = uint64_t(fm->sampleRate) * want;
    // Only a byte rate that equals the rate times the wrong alignment is changed too. At 44100 Hz
    // with alignment 3 instead of 4, 132300 becomes 176400. Any other value stays, for
    // byteRateMismatch to judge once the alignment is right.
    if (fm->avgBytesPerSec == uint64_t(fm->sampleRate) * fm->blockAlign && rate <= 0xFFFFFFFF) {
        fix.push_back(writeLe32(fields + 8, static_cast<uint32_t>(rate)));
        note += " and the byte rate as " + num(rate);
    }
    // The result of trueDuration is not checked: with a sample rate of 0 the text simply shows 0
    // us.
    uint64_t us = 0;
    trueDuration(*fm, f.p.dataSize, us);
    add(out, Severity::Error, "block-align-mismatch", fields + 12,
        "block alignment " + num(fm->blockAlign) + ", where " + counted(fm->channels, "channel", "channels") +
            " of " + counted(fm->bitsPerSample, "bit", "bits") + " take " + num(want),
        "the plug-in reports block alignment " + num(fm->blockAlign) + "; " + timingDetail(f.p, us), note, fix);
}

const Rule kBlockAlignMismatchRule = {"block-align-mismatch", "error: the plug-in reports the wrong block alignment",
    "the block alignment is not channels times the sample's bytes",
    "For PCM, IEEE float, A-law and mu-law a block is one sample of every channel: channels times the bytes of "
    "a sample. The plug-in reports the block alignment as written, and a byte rate worked out from it gives a "
    "wrong duration: 3 for 16-bit stereo makes it a third short.",
    "odd.wav:32: error: block-align-mismatch: block alignment 3, where 2 channels of 16 bits take 4",
    "re-write the block alignment (and a byte rate worked out from it)", blockAlignMismatch, FixKind::Safe,
    "re-writes the block alignment from the channels and the width, and a byte rate worked out from the wrong one"};

// Works out the byte rate that the other fields imply. It gives way whenever those fields are
// themselves in doubt, so that one wrong field is not reported under two codes.
void byteRateMismatch(const Facts &f, std::vector<Finding> &out) {
    const WalkFormat *fm = judged(f);
    if (fm == nullptr) {
        return;
    }
    const uint16_t tag = fm->codingTag();
    uint64_t want = 0;
    if (isFramed(tag)) {
        if (fm->channels == 0 || fm->blockAlign != frameBytes(*fm)) {
            return;  // block-align-mismatch
        }
        // Widened before multiplying, so that a huge rate is caught by the range check below and
        // does not wrap into a plausible value.
        want = uint64_t(fm->sampleRate) * fm->blockAlign;
    } else if (isAdpcm(tag)) {
        const uint32_t per = samplesInBlock(*fm, fm->blockAlign);
        if (fm->blockAlign == 0 || per == 0 || fm->samplesPerBlock != per) {
            return;  // adpcm-block-geometry
        }
        // Adding per / 2 rounds to the nearest byte. IMA mono at 44100 Hz with 1017 samples in 512
        // bytes takes 22201.8 bytes a second, so 22202 is written where plain division would give
        // 22201.
        want = (uint64_t(fm->sampleRate) * fm->blockAlign + per / 2) / per;
    } else {
        return;  // a compressed coding's byte rate is its own
    }
    // 0x1FFFFFFF times 8 is still below 2^32; one more wraps a 32-bit bit rate to 0. A want of 0
    // comes from a rate or width of 0 and offers no value to write.
    if (want == 0 || want > 0x1FFFFFFF) {
        return;  // too fast for the plug-in's bit rate: duration-mismatch
    }
    const uint64_t have = fm->avgBytesPerSec;
    // ADPCM's duration does not use the byte rate unless it is 0; writers
    // (ffmpeg among them) put a nominal one there.
    if (isFramed(tag) ? have == want : have != 0) {
        return;
    }
    uint64_t us = 0;
    trueDuration(*fm, f.p.dataSize, us);
    // A byte rate of 0 is an error without comparing durations. Otherwise the finding is an error
    // only if the duration is off beyond the tolerance of differs, so a byte rate wrong by a
    // rounding stays a warning.
    const bool wrong = have == 0 || differs(f.p.duration, us);
    // The first 8 skips the chunk header and the second reaches the byte rate field; the edit at
    // the end writes to the same offset.
    add(out, wrong ? Severity::Error : Severity::Warning, "byte-rate-mismatch", f.p.fmtAt + 8 + 8,
        "byte rate " + num(have) + ", where " + num(fm->sampleRate) + " Hz in blocks of " + bytes(fm->blockAlign) +
            (isAdpcm(tag) ? " of " + num(fm->samplesPerBlock) + " samples" : "") + " take " + num(want),
        timingDetail(f.p, us), "re-write the byte rate as " + num(want),
        {writeLe32(f.p.fmtAt + 8 + 8, static_cast<uint32_t>(want))});
}

// The sums behind the text: 0.09 s at 176400 bytes a second is about 15900 bytes, and those
// divided by 1000 a second come to roughly 16 s.
const Rule kByteRateMismatchRule = {"byte-rate-mismatch",
    "error when the plug-in's duration differs from the audio's or is 0; else a warning",
    "the byte rate is not the rate times the block alignment",
    "The plug-in's bit rate is the byte rate times 8, and for every coding but ADPCM its duration is the audio's "
    "length divided by that. A byte rate of 1000 on 44.1 kHz stereo makes 0.09 s of audio last 16 s; a byte "
    "rate of 0 gives a duration and a bit rate of 0. For ADPCM the duration comes from the block geometry, and "
    "only a byte rate of 0 (a duration of 0) is reported: it should be the rate times the block alignment over "
    "the samples per block.",
    "slow.wav:28: error: byte-rate-mismatch: byte rate 1000, where 44100 Hz in blocks of 4 bytes take 176400",
    "re-write the byte rate as the rate times the block alignment", byteRateMismatch, FixKind::Safe,
    "re-writes the byte rate from the rate and the block"};

// Checks two fields that determine each other, block alignment and samples per block. A non-zero
// alignment is believed and the samples are mended from it; only an alignment of 0 is worked back
// from the samples.
void adpcmBlockGeometry(const Facts &f, std::vector<Finding> &out) {
    const WalkFormat *fm = judged(f);
    if (fm == nullptr || !isAdpcm(fm->codingTag()) || !fm->hasSamplesPerBlock || fm->channels == 0) {
        return;
    }
    const uint16_t tag = fm->codingTag();
    const uint32_t per = samplesInBlock(*fm, fm->blockAlign);
    // per is 0 when the block is too short for its header, so two fields that are both 0 do not
    // pass as agreeing.
    if (fm->blockAlign != 0 && per != 0 && fm->samplesPerBlock == per) {
        return;
    }
    const uint64_t fields = f.p.fmtAt + 8;
    std::string message, note;
    std::vector<Edit> fix;
    // A copy to hold a repaired alignment, so that the duration quoted at the end is the one the
    // audio has after the fix. The samples per block need no such update, because trueDuration
    // does not read them.
    WalkFormat mended = *fm;
    // Requiring more samples than the header carries keeps the unsigned subtraction below from
    // wrapping and leaves at least one packed sample.
    if (fm->blockAlign == 0 && fm->samplesPerBlock > headerSamples(tag)) {
        // Turns the block formula round. For IMA mono with 1017 samples: (1017 - 1) x 4 x 1 / 8 +
        // 4 = 512 bytes.
        const uint32_t align = (fm->samplesPerBlock - headerSamples(tag)) * adpcmBits(*fm) * fm->channels / 8 +
                               blockHeader(tag) * fm->channels;
        message = "block alignment 0 for ADPCM blocks of " + num(fm->samplesPerBlock) + " samples";
        // An alignment that does not fit the 16-bit field leaves note empty, so the general advice
        // further down is given and no edit is made.
        if (align <= 0xFFFF) {
            note = "re-write the block alignment as " + num(align);
            fix = {writeLe16(fields + 12, static_cast<uint16_t>(align))};
            mended.blockAlign = static_cast<uint16_t>(align);
        }
    } else if (fm->blockAlign == 0) {
        // Neither field can be told from the other here, so there is no edit.
        message = "block alignment 0 and " + num(fm->samplesPerBlock) + " samples per block";
    } else {
        message = "ADPCM blocks of " + bytes(fm->blockAlign) + " with " + num(fm->samplesPerBlock) +
                  " samples, where they hold " + num(per);
        if (per != 0) {
            note = "re-write the samples per block as " + num(per);
            fix = {writeLe16(fields + 18, static_cast<uint16_t>(per))};
        }
    }
    // An empty note means that no branch found a repair; the same branches leave fix empty too.
    if (note.empty()) {
        note = "the block geometry cannot be told from the header: restore the file from its source";
    }
    uint64_t us = 0;
    // False when the sample rate is 0, or when the alignment could not be mended or is too short
    // for a block. The detail then quotes the plug-in's figure alone.
    const bool known = trueDuration(mended, f.p.dataSize, us);
    // Points at the field to blame: the block alignment at 12 when it is 0, otherwise the samples
    // per block at 18.
    add(out, Severity::Error, "adpcm-block-geometry", fields + (fm->blockAlign == 0 ? 12 : 18), message,
        known ? timingDetail(f.p, us) : "the plug-in reports " + num(f.p.duration) + " us", note, fix);
}

// The example is IMA mono: (512 - 4) x 8 / 4 + 1 = 1017 samples.
const Rule kAdpcmBlockGeometryRule = {"adpcm-block-geometry",
    "error: the plug-in's duration differs from the audio's",
    "ADPCM blocks whose size and samples per block do not agree",
    "The plug-in's ADPCM duration is the audio's length times the samples per block over the block alignment "
    "and the rate. A block alignment or samples per block of 0 gives a duration of 0; samples per block that "
    "the block cannot hold (50000 in 512 bytes) give one far too long. An IMA block of N bytes for C channels "
    "holds (N - 4C) x 8 / (4C) + 1 samples, a Microsoft one (N - 7C) x 8 / (4C) + 2.",
    "adpcm.wav:38: error: adpcm-block-geometry: ADPCM blocks of 512 bytes with 50000 samples, where they hold "
    "1017",
    "re-write the samples per block (or the block alignment) to what the blocks hold", adpcmBlockGeometry,
    FixKind::Safe, "re-writes the samples per block, or a block alignment of 0, from the other"}; 

// The catch-all of the family. It speaks only when the duration is off and none of the three rules
// above accounts for it.
void durationMismatch(const Facts &f, std::vector<Finding> &out) {
    const WalkFormat *fm = judged(f);
    if (fm == nullptr) {
        return;
    }
    // The three rules are run again on the same vector just to see whether it grows. Their
    // findings must then be cut off again, or each would be listed twice. Earlier findings, up to
    // this size, are kept.
    const size_t before = out.size();
    blockAlignMismatch(f, out);
    byteRateMismatch(f, out);
    adpcmBlockGeometry(f, out);
    const bool explained = out.size() != before;
    out.resize(before);  // each of them adds its own finding
    uint64_t us = 0;
    // The order counts: trueDuration fills us before differs reads it, and a false result ends the
    // rule before a meaningless 0 is compared.
    if (explained || !trueDuration(*fm, f.p.dataSize, us) || !differs(f.p.duration, us)) {
        return;
    }
    // Multiplied in 64 bits to see what 32 bits lose: 536870912 x 8 is 2^32, which wraps to 0.
    const bool wraps = uint64_t(fm->avgBytesPerSec) * 8 > 0xFFFFFFFF;
    // Both outcomes carry advice only, with no edits: a wrapped rate cannot be cured in the
    // header, and in the other case the rule does not know which rate field is at fault.
    add(out, Severity::Error, "duration-mismatch", f.p.fmtAt + 8 + 8,
        "the plug-in's duration is " + num(f.p.duration) + " us, the audio lasts " + num(us) + " us",
        wraps ? "its 32-bit bit rate, " + num(fm->avgBytesPerSec) + " bytes a second times 8, wraps to " +
                    num(f.p.bitRate)
              : timingDetail(f.p, us),
        wraps ? "the plug-in cannot time audio of 536870912 bytes a second or more: resample it, or hand it to "
                "another reader"
              : "re-write the fmt chunk's rate fields to match the audio");
}

// No fix kind is given, so it stays None, in line with findings that hold no edits. The example's
// 1953 us against 0 passes both limits of differs.
const Rule kDurationMismatchRule = {"duration-mismatch", "error: the plug-in's duration differs from the audio's",
    "the plug-in's duration differs from the audio's, for another reason",
    "Set against the audio's length by the coding's own arithmetic, the plug-in's duration is off by more than "
    "a millisecond and half a percent, and neither the block alignment, the byte rate nor the ADPCM block "
    "geometry explains it: a byte rate of 536870912 or more, whose times 8 wraps the plug-in's 32-bit bit rate.",
    "fast.wav:28: error: duration-mismatch: the plug-in's duration is 0 us, the audio lasts 1953 us",
    "resample the audio to a rate the plug-in can time, or hand it to another reader", durationMismatch};

}  // namespace

// The family, in the order --list-codes gives it.
const Rule kTimingRules[] = {kBlockAlignMismatchRule, kByteRateMismatchRule, kAdpcmBlockGeometryRule,
    kDurationMismatchRule};
// Taken from the array's size, so it must stand after the table, where the number of elements is
// known.
const size_t kTimingRuleCount = sizeof kTimingRules / sizeof kTimingRules[0];

}  // namespace rules
}  // namespace wavprobe
