// The store of upstream's buffers push mode reads from: any copy, at any
// offset after any let-go, gives the bytes pushed there, whichever copy came
// before it (the store resumes a walk where the last copy began).
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "push/held_bytes.h"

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

}  // namespace
