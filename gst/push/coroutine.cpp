#include "push/coroutine.h"

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVGST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define WAVGST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WAVGST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define WAVGST_TSAN 1
#endif

#if defined(WAVGST_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(WAVGST_TSAN)
#include <sanitizer/tsan_interface.h>
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define WAVGST_VALGRIND 1
#endif

namespace wavgst {

namespace {

// The plug-in's creation and the file table's read under it need a few KiB;
// the rest is for GStreamer's debug log, which formats on it. The sanitizers
// make every frame larger.
#if defined(WAVGST_ASAN) || defined(WAVGST_TSAN)
constexpr size_t kStackBytes = 1024 * 1024;
#else
constexpr size_t kStackBytes = 128 * 1024;
#endif

}  // namespace

Coroutine::~Coroutine() {
    // Dropped while suspended only when its body holds nothing: the owner
    // resumes it to its end first.
#if defined(WAVGST_TSAN)
    if (fiber_ != nullptr) {
        __tsan_destroy_fiber(fiber_);
    }
#endif
#if defined(WAVGST_VALGRIND)
    if (stack_ != nullptr) {
        VALGRIND_STACK_DEREGISTER(valgrindId_);
    }
#endif
    if (stack_ != nullptr) {
        munmap(stack_, mapped_);
    }
}

void Coroutine::entry(unsigned lo, unsigned hi) {
    Coroutine *c = reinterpret_cast<Coroutine *>((static_cast<uintptr_t>(hi) << 16 << 16) | lo);
#if defined(WAVGST_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &c->callerBottom_, &c->callerSize_);
#endif
    c->body_(c->arg_);
    c->running_ = false;
#if defined(WAVGST_ASAN)
    // Never to come back: its fake frames go with it.
    __sanitizer_start_switch_fiber(nullptr, c->callerBottom_, c->callerSize_);
#endif
#if defined(WAVGST_TSAN)
    __tsan_switch_to_fiber(c->callerFiber_, 0);
#endif
    setcontext(&c->caller_);
}

bool Coroutine::start(void (*body)(void *), void *arg) {
    if (stack_ == nullptr) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = kStackBytes + page;
        void *m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (m == MAP_FAILED) {
            return false;
        }
        // A guard page below: running off the stack faults rather than
        // writing over whatever lies beneath.
        mprotect(m, page, PROT_NONE);
        stack_ = m;
#if defined(WAVGST_VALGRIND)
        valgrindId_ = VALGRIND_STACK_REGISTER(static_cast<char *>(m) + page, static_cast<char *>(m) + mapped_);
#endif
#if defined(WAVGST_TSAN)
        fiber_ = __tsan_create_fiber(0);
#endif
    }
    const size_t page = mapped_ - kStackBytes;
    getcontext(&self_);
    self_.uc_stack.ss_sp = static_cast<char *>(stack_) + page;
    self_.uc_stack.ss_size = kStackBytes;
    self_.uc_link = nullptr;
    const uintptr_t me = reinterpret_cast<uintptr_t>(this);
    makecontext(&self_, reinterpret_cast<void (*)()>(entry), 2, static_cast<unsigned>(me),
                static_cast<unsigned>(me >> 16 >> 16));
    body_ = body;
    arg_ = arg;
    running_ = true;
    enter();
    return true;
}

void Coroutine::resume() {
    if (running_) {
        enter();
    }
}

void Coroutine::enter() {
#if defined(WAVGST_ASAN)
    void *save = nullptr;
    __sanitizer_start_switch_fiber(&save, static_cast<char *>(stack_) + (mapped_ - kStackBytes), kStackBytes);
#endif
#if defined(WAVGST_TSAN)
    callerFiber_ = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(fiber_, 0);
#endif
    swapcontext(&caller_, &self_);
#if defined(WAVGST_ASAN)
    __sanitizer_finish_switch_fiber(save, nullptr, nullptr);
#endif
}

void Coroutine::yield() {
#if defined(WAVGST_ASAN)
    __sanitizer_start_switch_fiber(&fakeStack_, callerBottom_, callerSize_);
#endif
#if defined(WAVGST_TSAN)
    __tsan_switch_to_fiber(callerFiber_, 0);
#endif
    swapcontext(&self_, &caller_);
#if defined(WAVGST_ASAN)
    // Taken up again, maybe from another thread: its stack is the caller's.
    __sanitizer_finish_switch_fiber(fakeStack_, &callerBottom_, &callerSize_);
#endif
}

}  // namespace wavgst
