/*
 * Turns a finished chunk walk into a sorted list of small byte changes, then lays them over
 * buffers the host has read. viewOf runs once per file: it visits the header from front to back,
 * each step appending through FileView::add, and ends by recording where the audio lies. After
 * that, lay answers reads from the list alone, without touching the source. The steps must stay in
 * ascending offset order, because add drops a change that starts before the end of the last one.
 */
#include "file_view.h"

#include <string.h>

#include <algorithm>

#include "le.h"

namespace riff {
namespace {

std::string num(uint64_t v) { return std::to_string(v); }

// The bytes of the fmt chunk's payload the plug-in reads as fields: the 16
// of every coding; the extensible form's extension size, and its extension
// where the chunk holds it; ADPCM's extension size and samples per block.
uint64_t fieldBytes(const WalkFormat &f) {
    if (f.tag == 0xFFFE) {
        // The 18 are the 16 common bytes and the 2 of the extension size. With chunkSize 40 and
        // extensionSize 22, 22 + 18 fits and the result is 40; with chunkSize 18 the extension
        // does not fit and the result is 18.
        return 18 + (uint64_t(f.extensionSize) + 18 <= f.chunkSize ? f.extensionSize : 0);
    }
    return f.tag == 2 || f.tag == 17 ? 20 : 16;
}

// The ids of the chunks that start in [from, to), for a log line.
std::string chunksIn(const Walk &w, uint64_t from, uint64_t to) {
    std::string ids;
    size_t listed = 0;
    for (const WalkChunk &c : w.chunks) {
        if (c.offset < from || c.offset >= to) {
            continue;
        }
        // Four chunks are named; a fifth only adds the dots, which keeps the log line short
        // however many chunks lie in the range.
        if (++listed > 4) {
            ids += ", ...";
            break;
        }
        ids += (ids.empty() ? "" : ", ") + quoted(c.id) + " at " + num(c.offset);
    }
    return ids.empty() ? "" : " (" + ids + ")";
}

// An empty or reversed range adds nothing, so callers pass their bounds unchecked, as with a
// container that starts at 0.
void zeros(FileView &v, const Walk &w, uint64_t from, uint64_t to, const std::string &where) {
    if (to <= from) {
        return;
    }
    ViewChange c;
    c.offset = from;
    c.length = to - from;
    c.what = "the " + num(to - from) + " bytes " + where + chunksIn(w, from, to) + " read as zeros";
    v.add(c);
}

// The value is stored little-endian in four bytes, of which lay copies only `length`: a 2-byte
// field takes the low half, so 16 with length 2 shows as 10 00 in hex.
void field(FileView &v, uint64_t at, uint64_t length, uint32_t value, const std::string &what) {
    ViewChange c;
    c.offset = at;
    c.length = length;
    c.zeros = false;
    putLe32(c.bytes, value);
    c.what = what;
    v.add(c);
}

// Both a short read and an error clear `ok`; the returned value means something only when `ok` is
// set.
uint32_t readLe32(Reader &source, uint64_t at, bool &ok) {
    uint8_t b[4] = {};
    ok = source.readAt(at, b, sizeof b) == sizeof b;
    return le32(b);
}

// The bytes of audio the data chunk holds as the file means it, and why,
// where its size field says otherwise; false where it says right.
bool audioSize(Reader &source, const Walk &w, const WalkChunk &dc, uint32_t sizeField, const ViewLimits &limits,
               uint64_t &audio, std::string &why) {
    const uint64_t fileSize = source.size();
    if (w.placeholder) {
        if (!limits.sizeKnown) {
            audio = 0xFFFFFFFF;
            why = "the placeholder " + num(sizeField) + ": to the end of the stream";
            // A field that already holds 0xFFFFFFFF needs no change, so only a placeholder of 0 is
            // reported as resized.
            return sizeField != 0xFFFFFFFF;
        }
        const uint64_t end = limits.tailReadable ? placeholderAudioEnd(source, dc.payload()) : fileSize;
        audio = end > dc.payload() ? end - dc.payload() : 0;
        why = "the placeholder " + num(sizeField) + ": the audio the file holds, to " +
              (end < fileSize ? "the chunk at " + num(end) : "its end at " + num(end));
        return true;
    }
    if (w.ds64 && sizeField == 0xFFFFFFFF) {
        // A data chunk cut off by the end of the file counts only the bytes present; otherwise the
        // 64-bit size is taken whole.
        audio = dc.truncated && limits.sizeKnown ? fileSize - dc.payload() : dc.size;
        why = "the \"ds64\" chunk's data size " + num(dc.size);
        return true;
    }
    return false;
}

}  // namespace

void FileView::add(ViewChange c) {
    // This test keeps the list sorted and free of overlaps, which lay's early break and
    // showDataSize's look at the last entry rely on. A change starting exactly at end_ is
    // accepted.
    if (c.length == 0 || c.offset < end_) {
        return;
    }
    end_ = c.offset + c.length;
    changes_.push_back(std::move(c));
}

void FileView::setData(uint64_t sizeAt, uint64_t audioStart, uint64_t audioBytes) {
    dataSizeAt_ = sizeAt;
    audioStart_ = audioStart;
    audioBytes_ = audioBytes;
}

// The size field lies behind every other change viewOf makes, so it is either the last entry or
// can still be appended. Later calls rewrite that entry in place, and the list does not grow from
// one window to the next.
void FileView::showDataSize(uint32_t size, const std::string &what) {
    if (dataSizeAt_ == 0) {
        return;
    }
    if (changes_.empty() || changes_.back().offset != dataSizeAt_) {
        ViewChange c;
        c.offset = dataSizeAt_;
        c.length = 4;
        c.zeros = false;
        add(c);
    }
    ViewChange &c = changes_.back();
    putLe32(c.bytes, size);
    c.what = what;
}

void FileView::lay(uint64_t at, uint8_t *buf, size_t n, bool zeros) const {
    // Reads wholly past the last change, such as those of the audio, return here without looking
    // at the list.
    if (at >= end_ || n == 0) {
        return;
    }
    const uint64_t last = at + n;
    for (const ViewChange &c : changes_) {
        if (c.offset >= last) {
            break;
        }
        const uint64_t from = std::max(c.offset, at), to = std::min(c.offset + c.length, last);
        if (from >= to) {
            continue;
        }
        if (c.zeros && zeros) {
            memset(buf + (from - at), 0, static_cast<size_t>(to - from));
        } else if (!c.zeros) {
            // A read may begin or end inside a field: with a 4-byte change at 40 and a read from
            // 42, the copy starts at bytes + 2 and goes to the start of buf.
            memcpy(buf + (from - at), c.bytes + (from - c.offset), static_cast<size_t>(to - from));
        }
    }
}

FileView viewOf(Reader &source, const Walk &w, const ViewLimits &limits) {
    FileView v;
    const bool rf64 = w.container == Container::Rf64 && w.ds64;
    if ((w.container != Container::RiffWave && !rf64) || w.fmt < 0 || w.dataAfterFmt < 0) {
        return v;
    }
    const WalkChunk &fc = w.chunks[static_cast<size_t>(w.fmt)];
    const WalkChunk &dc = w.chunks[static_cast<size_t>(w.dataAfterFmt)];
    const WalkFormat &f = w.format;
    // A fmt chunk shorter than its fields: the plug-in reads on into what
    // follows, and the file is left as it is.
    if (!f.fields || fc.truncated) {
        return v;
    }
    zeros(v, w, 0, w.start, "before the container at " + num(w.start));
    if (rf64) {
        ViewChange id;
        id.offset = w.start;
        id.length = 4;
        id.zeros = false;
        memcpy(id.bytes, "RIFF", 4);
        id.what = "the \"RF64\" at " + num(w.start) + " reads as \"RIFF\"";
        v.add(id);
        // A 32-bit RIFF size other than 0xFFFFFFFF stands as it is; the 64-bit one is capped to
        // what the field can hold.
        if (w.riffSize == 0xFFFFFFFF) {
            const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(w.ds64RiffSize, 0xFFFFFFFF));
            field(v, w.start + 4, 4, size, "the RIFF size at " + num(w.start + 4) + " reads as the \"ds64\" chunk's " + num(size));
        }
    }
    // The first 12 bytes are the container's identifier, its size and "WAVE", which have to stay
    // readable.
    zeros(v, w, w.start + 12, fc.offset, "from " + num(w.start + 12) + " to the fmt chunk at " + num(fc.offset));

    bool ok = false;
    const uint32_t sizeField = readLe32(source, dc.offset + 4, ok);
    if (!ok) {
        // Returning a fresh view drops the changes added so far, so a failed read never leaves the
        // header half changed.
        return FileView{};
    }
    uint64_t audio = 0;
    std::string why;
    const bool resized = audioSize(source, w, dc, sizeField, limits, audio, why);
    const uint64_t fileSize = source.size();
    // The audio the plug-in will hand out, for the byte rate of a fact chunk.
    uint64_t bytes = resized ? audio : sizeField;
    if (limits.sizeKnown) {
        bytes = std::min(bytes, fileSize > dc.payload() ? fileSize - dc.payload() : 0);
    }
    // The cap also keeps the product below within 64 bits: two factors of at most 0xFFFFFFFF, plus
    // half the samples, still fit.
    bytes = std::min<uint64_t>(bytes, 0xFFFFFFFF);

    // 0xFFFFFFFF is left out because it stands for an open end or a capped size, from which no
    // rate can be worked out.
    if (f.avgBytesPerSec == 0 && f.sampleRate > 0 && bytes > 0 && bytes != 0xFFFFFFFF) {
        for (const WalkChunk &c : w.chunks) {
            if (c.id != "fact" || c.offset > dc.offset || c.size < 4) {
                continue;
            }
            const uint32_t samples = readLe32(source, c.payload(), ok);
            if (ok && samples > 0) {
                // Adding half the divisor rounds to the nearest: 1000 bytes at 8000 Hz over 3000
                // samples give 8001500 / 3000, so 2667.
                const uint64_t rate = (bytes * f.sampleRate + samples / 2) / samples;
                if (rate > 0 && rate <= 0xFFFFFFFF) {
                    field(v, fc.payload() + 8, 4, static_cast<uint32_t>(rate),
                          "the byte rate 0 at " + num(fc.payload() + 8) + " reads as " + num(rate) +
                              ", the data's bytes over the \"fact\" chunk's " + num(samples) + " samples");
                }
            }
            break;
        }
    }
    const uint16_t bits = f.bitsPerSample;
    if (f.codingTag() == 1 && bits != 8 && bits != 16 && bits != 24 && bits != 32 && f.channels > 0 &&
        f.blockAlign % f.channels == 0) {
        // The container's width comes from the block: 20 bits in 2 channels with a block of 6
        // bytes give 8 * 3 = 24.
        const uint32_t width = 8u * (f.blockAlign / f.channels);
        if (width >= 8 && width <= 32 && bits > 0 && bits < width) {
            field(v, fc.payload() + 14, 2, width,
                  "the " + num(bits) + " valid bits at " + num(fc.payload() + 14) + " read as the container's " +
                      num(width));
        }
    }
    // Stopping at the data chunk's offset leaves its identifier and size field in sight.
    zeros(v, w, fc.payload() + fieldBytes(f), dc.offset,
          "from the end of the fmt fields at " + num(fc.payload() + fieldBytes(f)) + " to the data chunk at " +
              num(dc.offset));
    if (resized) {
        const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(audio, 0xFFFFFFFF));
        field(v, dc.offset + 4, 4, size, "the data size at " + num(dc.offset + 4) + " reads as " + num(size) + ", " + why);
    }
    const bool toTheEnd = w.placeholder && !limits.sizeKnown;
    // setData gets the full 64-bit count, while the field shown above is capped at 32 bits.
    v.setData(dc.offset + 4, dc.payload(), toTheEnd ? FileView::kToTheEnd : resized ? audio : sizeField);
    return v;
}

}  // namespace riff
