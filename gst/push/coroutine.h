// A call run on a small stack of its own, which can give the thread back in
// the middle (yield) and be taken up again later (resume), from the same
// thread or another, never from two at once. Push mode runs the plug-in's
// creation on one: its reads wait for bytes without blocking upstream's
// thread, which returns to upstream and brings the bytes at its next push.
#ifndef WAVGST_COROUTINE_H
#define WAVGST_COROUTINE_H

#include <stddef.h>
#include <ucontext.h>

namespace wavgst {

class Coroutine {
public:
    Coroutine() = default;
    ~Coroutine();
    Coroutine(const Coroutine &) = delete;
    Coroutine &operator=(const Coroutine &) = delete;

    // Starts `body(arg)` on the coroutine's stack and runs it until it
    // yields or returns; false when no stack could be had. Only when idle.
    bool start(void (*body)(void *), void *arg);
    // Runs it on from its last yield until it yields again or returns.
    void resume();
    // From inside the body: back to whoever started or resumed it.
    void yield();

    // The body has started and not yet returned.
    bool suspended() const { return running_; }

private:
    static void entry(unsigned lo, unsigned hi);
    void enter();

    void *stack_ = nullptr;  // the mapping, its lowest page a guard
    size_t mapped_ = 0;
    ucontext_t self_{}, caller_{};
    void (*body_)(void *) = nullptr;
    void *arg_ = nullptr;
    bool running_ = false;
    // What the sanitizers and valgrind keep of a switch, in the builds that
    // have them: the stack left, the fibers, the stack registered.
    [[maybe_unused]] void *fakeStack_ = nullptr;
    [[maybe_unused]] const void *callerBottom_ = nullptr;
    [[maybe_unused]] size_t callerSize_ = 0;
    [[maybe_unused]] void *fiber_ = nullptr;
    [[maybe_unused]] void *callerFiber_ = nullptr;
    [[maybe_unused]] unsigned valgrindId_ = 0;
};

}  // namespace wavgst

#endif
