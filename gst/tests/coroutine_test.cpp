// The small stack push mode runs the plug-in's creation on: a body that
// gives the thread back in the middle is taken up again where it left off,
// from the thread that started it or another, and its stack is used again
// by the next body.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "push/coroutine.h"

namespace {

using wavgst::Coroutine;

// Counts to `steps`, yielding after each, with its state on its own stack.
struct Counter {
    Coroutine *c = nullptr;
    int steps = 0;
    std::vector<int> seen;
    std::string trail;

    static void body(void *data) {
        Counter &k = *static_cast<Counter *>(data);
        char local[4096];  // a frame of some size, written before and read after each yield
        for (int i = 0; i < k.steps; ++i) {
            memset(local, 'a' + i % 26, sizeof local);
            k.seen.push_back(i);
            k.c->yield();
            k.trail += local[i % sizeof local];
        }
    }
};

TEST(Coroutine, ABodyRunsOnFromEachYieldUntilItReturns) {
    Coroutine c;
    Counter k;
    k.c = &c;
    k.steps = 3;
    ASSERT_TRUE(c.start(Counter::body, &k));
    EXPECT_TRUE(c.suspended());
    EXPECT_EQ(k.seen, (std::vector<int>{0}));
    c.resume();
    c.resume();
    EXPECT_EQ(k.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(c.suspended());
    c.resume();
    EXPECT_FALSE(c.suspended());
    EXPECT_EQ(k.trail, "abc");
    c.resume();  // a body that returned is not run again
    EXPECT_EQ(k.trail, "abc");
}

TEST(Coroutine, EachResumeMayComeFromAnotherThread) {
    // As in push mode: started on upstream's thread, ended by a seek's or
    // the pipeline's stop on the application's.
    Coroutine c;
    Counter k;
    k.c = &c;
    k.steps = 8;
    std::thread([&] { ASSERT_TRUE(c.start(Counter::body, &k)); }).join();
    while (c.suspended()) {
        std::thread([&] { c.resume(); }).join();
    }
    EXPECT_EQ(k.trail, "abcdefgh");
    EXPECT_EQ(k.seen.size(), 8u);
}

TEST(Coroutine, ItsStackServesBodyAfterBody) {
    Coroutine c;
    for (int round = 0; round < 3; ++round) {
        Counter k;
        k.c = &c;
        k.steps = round + 1;
        ASSERT_TRUE(c.start(Counter::body, &k));
        while (c.suspended()) {
            c.resume();
        }
        EXPECT_EQ(k.trail, std::string("abc").substr(0, static_cast<size_t>(round + 1)));
    }
}

TEST(Coroutine, ABodyThatNeverYieldsReturnsFromStart) {
    Coroutine c;
    int ran = 0;
    ASSERT_TRUE(c.start([](void *n) { ++*static_cast<int *>(n); }, &ran));
    EXPECT_FALSE(c.suspended());
    EXPECT_EQ(ran, 1);
}

}  // namespace
