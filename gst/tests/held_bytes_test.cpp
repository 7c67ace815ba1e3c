// The store of upstream's buffers push mode reads from: any copy, at any
// offset after any let-go, gives the bytes pushed there, whichever copy came
// before it (the store resumes a walk where the last copy began). Over it,
// what push mode keeps of the stream: small buffers gathered, the first
// 64 KiB still served once let go, nothing served that is not kept.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "push/held_bytes.h"
#include "push/kept.h"

namespace {

using wavgst::HeldBuffer;
using wavgst::HeldBytes;

TEST(HeldBytes, CopiesAnyRangeAfterAnyLetGo) {
    std::mt19937 random(7);
    HeldBytes held;
    std::string all;      // every byte pushed
    size_t letGo = 0;     // of them, let go
    for (int round = 0; round < 2000; ++round) {
        const int what = static_cast<int>(random() % 10);
        if (what < 3) {
            // Buffers of 0 to 300 bytes, an empty one among them.
            std::string bytes(random() % 301, '\0');
            for (char &c : bytes) {
                c = static_cast<char>(random());
            }
            HeldBuffer b;
            ASSERT_TRUE(wavgst::mapHeld(gst_buffer_new_memdup(bytes.data(), bytes.size()), b));
            held.push(b);
            all += bytes;
        } else if (what < 9 && held.available() > 0) {
            // Mostly forward from the last copy, as a scan reads, now and
            // then back to the start.
            const gsize from = random() % held.available();
            const gsize n = 1 + random() % (held.available() - from);
            std::string out(n, '\0');
            held.copy(reinterpret_cast<guint8 *>(&out[0]), from, n);
            ASSERT_EQ(out, all.substr(letGo + from, n)) << "round " << round << ", " << n << " bytes at " << from;
        } else if (held.available() > 0) {
            const gsize n = random() % (held.available() + 1);
            held.flush(n);
            letGo += n;
            ASSERT_EQ(held.available(), all.size() - letGo);
        }
    }
}

// The stream's byte at `offset`.
guint8 streamByte(guint64 offset) { return static_cast<guint8>(offset * 131 + offset / 251); }

TEST(Kept, ServesWhatIsKeptAndTheStreamsFirst64KiB) {
    constexpr guint64 kHead = 64 * 1024;
    std::mt19937 random(11);
    wavgst::Kept kept;
    guint64 head = 0;  // the first bytes of the stream still served once let go
    for (int round = 0; round < 3000; ++round) {
        const int what = static_cast<int>(random() % 10);
        if (what < 4) {
            // Mostly tiny buffers (gathered), some of several KiB.
            const gsize n = random() % 4 == 0 ? 1024 + random() % 8192 : random() % 300;
            std::string bytes(n, '\0');
            for (gsize i = 0; i < n; ++i) {
                bytes[i] = static_cast<char>(streamByte(kept.end() + i));
            }
            const guint64 end = kept.end();
            // An empty buffer has no memory at all.
            ASSERT_TRUE(kept.add(n > 0 ? gst_buffer_new_memdup(bytes.data(), n) : gst_buffer_new()));
            ASSERT_EQ(kept.end(), end + n);
        } else if (what < 8) {
            const guint64 at = random() % (kept.end() + 200);
            const guint32 want = 1 + random() % 5000;
            std::string out(want, '\0');
            const guint32 got = kept.copy(at, reinterpret_cast<guint8 *>(&out[0]), want);
            guint32 expected = 0;
            if (at < kept.start() && at < head) {
                expected = static_cast<guint32>(std::min<guint64>(want, head - at));
            } else if (at >= kept.start() && at < kept.end()) {
                expected = static_cast<guint32>(std::min<guint64>(want, kept.end() - at));
            }
            ASSERT_EQ(got, expected) << "round " << round << ", " << want << " bytes at " << at;
            for (guint32 i = 0; i < got; ++i) {
                ASSERT_EQ(static_cast<guint8>(out[i]), streamByte(at + i)) << "byte " << at + i;
            }
        } else if (what < 9) {
            const guint64 start = kept.start(), end = kept.end();
            const guint64 at = start + random() % (kept.size() + 100);
            kept.releaseBefore(at);
            ASSERT_EQ(kept.start(), std::min(at, end));
            ASSERT_EQ(kept.end(), end);
            if (start == head && start < kHead) {
                head = std::min<guint64>(kept.start(), kHead);
            }
        } else {
            // What upstream pushes, or a buffer pulled from it, outside what
            // is kept is no byte of it.
            GstBuffer *b = nullptr;
            EXPECT_EQ(kept.fill(kept.end(), 16, &b), GST_FLOW_EOS);
            EXPECT_EQ(b, nullptr);
            if (kept.size() > 0) {
                ASSERT_EQ(kept.fill(kept.start(), 8, &b), GST_FLOW_OK);
                guint8 first = 0;
                gst_buffer_extract(b, 0, &first, 1);
                EXPECT_EQ(first, streamByte(kept.start()));
                EXPECT_EQ(gst_buffer_get_size(b), std::min<gsize>(8, kept.size()));
                gst_buffer_unref(b);
            }
        }
    }
    EXPECT_EQ(head, kHead) << "the run lets the stream's first 64 KiB go";
    kept.restartAt(5000000);
    EXPECT_EQ(kept.size(), 0u);
    std::string out(10, '\0');
    EXPECT_EQ(kept.copy(100, reinterpret_cast<guint8 *>(&out[0]), 10), 10u) << "the first bytes outlive a seek";
    EXPECT_EQ(kept.copy(5000000, reinterpret_cast<guint8 *>(&out[0]), 10), 0u);
}

}  // namespace
