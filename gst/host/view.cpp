#include "host/view.h"

#include <algorithm>

#include "chunk_walk.h"
#include "host/pull_file.h"
#include "host/push_file.h"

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
            pushReadKept(h_, offset, out, static_cast<uint32_t>(std::min<uint64_t>(count, kPushBound - offset)), failed);
        return failed && got == 0 ? -1 : static_cast<int64_t>(got);
    }

    uint64_t size() const override { return known_ > 0 ? known_ : kUnknownStreamSize; }
    bool sizeKnown() const { return known_ > 0; }

private:
    Host &h_;
    guint64 known_;
};

}  // namespace

void prepareView(Host &h) {
    HeaderReader reader(h);
    riff::WalkOptions options;
    options.rf64 = true;
    // Pushed, the walk reads no further than the audio: the bytes after it
    // come only after the audio itself.
    h.walkWhole = !pushMode(h);
    options.stopAtAudio = !h.walkWhole;
    if (pushMode(h)) {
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
    for (const riff::ViewChange &c : h.view.changes()) {
        GST_INFO_OBJECT(h.sinkpad, "the plug-in's view of the file: %s", c.what.c_str());
    }
}

void clearView(Host &h) {
    h.view = riff::FileView{};
    h.walk = riff::Walk{};
    h.walkWhole = false;
}

}  // namespace wavgst
