#include "host/view.h"

#include <algorithm>

#include "chunk_walk.h"
#include "host/pull_file.h"

namespace wavgst {

namespace {

// The stream as the plug-in's reads of its header take it.
class HeaderReader final : public riff::Reader {
public:
    explicit HeaderReader(Host &h) : h_(h), known_(knownStreamSize(h)) {}

    int64_t readAt(uint64_t offset, void *dst, size_t n) override {
        guint8 *out = static_cast<guint8 *>(dst);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, G_MAXINT32));
        if (!pushMode(h_)) {
            return readAhead(h_, offset, out, count, true);
        }
        // Bytes past the bound would have push mode let the first ones go.
        if (offset >= kPushBound) {
            return 0;
        }
        bool failed = false;
        const uint32_t got =
            h_.pushed->read(offset, out, static_cast<uint32_t>(std::min<uint64_t>(count, kPushBound - offset)), failed);
        return failed && got == 0 ? -1 : static_cast<int64_t>(got);
    }

    uint64_t size() const override { return pluginStreamSize(known_); }
    bool sizeKnown() const { return known_ > 0; }

private:
    Host &h_;
    guint64 known_;
};

constexpr guint64 kToTheEnd = riff::FileView::kToTheEnd;
// The furthest the plug-in's offsets reach.
constexpr guint64 kReach = G_MAXUINT32;

guint64 windowLength(const Windows &w) {
    if (w.total == kToTheEnd) {
        return w.span;
    }
    const guint64 from = w.shift();
    return from < w.total ? std::min(w.span, w.total - from) : 0;
}

// Windows where the audio runs past the plug-in's reach: whole units of
// the coding (frames, ADPCM blocks), each window as long as it reaches.
void planWindows(Host &h, const riff::Walk &walk, guint64 size) {
    Windows &w = h.windows;
    w = Windows{};
    const riff::FileView &v = h.view;
    if (v.dataSizeAt() == 0) {
        return;
    }
    const riff::WalkFormat &f = walk.format;
    const guint16 coding = f.codingTag();
    const bool units = coding == 1 || coding == 3 || coding == 6 || coding == 7 || coding == 2 || coding == 17;
    w.start = v.audioStart();
    // With ignore-length, the rest of the stream; never past its end.
    w.total = h.ignoreLength ? kToTheEnd : v.audioBytes();
    if (size > 0) {
        w.total = std::min(w.total, size > w.start ? size - w.start : 0);
    }
    const bool beyond = w.total == kToTheEnd || w.start + w.total > kReach;
    if (!units || f.blockAlign == 0 || w.start >= kReach - f.blockAlign || !beyond) {
        if (units && beyond && w.total != kToTheEnd) {
            GST_WARNING_OBJECT(h.sinkpad, "the audio runs past 4 GiB, where the plug-in's offsets end, and its "
                                          "coding has no whole units to cut it in: it ends there");
        }
        w = Windows{};
        return;
    }
    w.on = true;
    w.span = (kReach - w.start) / f.blockAlign * f.blockAlign;
    if (w.total != kToTheEnd && w.total <= w.span) {
        w = Windows{};
        return;
    }
    showWindow(h, 0);
}

}  // namespace

void prepareView(Host &h) {
    setAudioEnd(h, G_MAXUINT64);
    HeaderReader reader(h);
    riff::WalkOptions options;
    options.rf64 = true;
    // Pushed, the walk reads no further than the audio: the bytes after it
    // come only after the audio itself.
    h.walkWhole = !pushMode(h);
    options.stopAtAudio = !h.walkWhole;
    if (pushMode(h) || !reader.sizeKnown()) {
        // Header by header: bytes past those asked for are not here yet.
        options.headerBlock = 8;
    }
    h.walk = riff::walkChunks(reader, options);
    const riff::Walk &walk = h.walk;
    riff::ViewLimits limits;
    limits.sizeKnown = reader.sizeKnown();
    limits.tailReadable = !pushMode(h);
    h.view = riff::viewOf(reader, walk, limits);
    // A failed read of the walk's is no failure of the plug-in's reading:
    // its own reads meet the failure again.
    if (h.pullFlow != GST_FLOW_FLUSHING) {
        clearPullFlow(h);
    }
    planWindows(h, walk, reader.sizeKnown() ? reader.size() : 0);
    for (const riff::ViewChange &c : h.view.changes()) {
        GST_INFO_OBJECT(h.sinkpad, "the plug-in's view of the file: %s", c.what.c_str());
    }
}

void clearView(Host &h) {
    setAudioEnd(h, G_MAXUINT64);
    h.view = riff::FileView{};
    h.walk = riff::Walk{};
    h.walkWhole = false;
    h.windows = Windows{};
}

void showWindow(Host &h, guint64 index) {
    Windows &w = h.windows;
    w.index = index;
    const guint64 length = windowLength(w);
    h.view.showDataSize(static_cast<guint32>(length),
                        "the data size reads as " + std::to_string(length) + ", window " + std::to_string(index + 1) +
                            " of the audio, from byte " + std::to_string(w.start + w.shift()));
    GST_INFO_OBJECT(h.sinkpad, "the plug-in reads window %" G_GUINT64_FORMAT " of the audio: %" G_GUINT64_FORMAT
                    " bytes from byte %" G_GUINT64_FORMAT, index + 1, length, w.start + w.shift());
}

guint64 windowOf(const Host &h, guint64 dataOffset) {
    const Windows &w = h.windows;
    if (!w.on) {
        return 0;
    }
    guint64 k = dataOffset / w.span;
    if (w.total != kToTheEnd && k > 0 && k * w.span >= w.total) {
        k = (w.total - 1) / w.span;
    }
    return k;
}

bool windowEnded(const Host &h) {
    const Windows &w = h.windows;
    const guint64 next = (w.index + 1) * w.span;
    return w.on && h.pos >= w.start + next && (w.total == kToTheEnd || next < w.total);
}

guint64 windowEnd(const Host &h) {
    const Windows &w = h.windows;
    return w.on ? w.start + (w.index + 1) * w.span : G_MAXUINT64;
}

bool windowedLength(const Host &h, guint64 &length) {
    const Windows &w = h.windows;
    if (!w.on) {
        return false;
    }
    // Until the stream ends, the audio reaches into the window after the
    // one read: the end of a window is no end of the stream.
    length = w.total == kToTheEnd ? (w.index + 2) * w.span : w.total;
    return true;
}

guint64 toPlugin(const Host &h, guint64 offset) {
    const Windows &w = h.windows;
    // The header's bytes, and those the scan reads on past it, are where
    // they are; the window's audio follows the header.
    return w.on && offset >= w.start + w.shift() ? offset - w.shift() : offset;
}

guint64 fromPlugin(const Host &h, guint64 offset) {
    const Windows &w = h.windows;
    return w.on && offset >= w.start ? offset + w.shift() : offset;
}

guint64 pluginSize(const Host &h, guint64 size) {
    const Windows &w = h.windows;
    return w.on ? w.start + windowLength(w) : size;
}

}  // namespace wavgst
