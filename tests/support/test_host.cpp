/*
 * Plays the host in memory: it serves a byte vector as the stream, hands out memory and buffers,
 * and notes what the parser does with them. The parser gets tables of static callbacks, which find
 * their host through a per-thread pointer. A typical callback checks its arguments, asks whether a
 * fault is due, does its work and records the call. The fault must be asked for before recording,
 * because recording advances the count that faults are matched against. Open streams, allocations
 * and lent buffers are tracked until they are returned, and the ledger reports what is left.
 */
#include "test_host.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>

namespace wavtest {
namespace {

// The memory slots carry no context, so the callbacks find their host here.
thread_local TestHost *currentHost = nullptr;

// Fresh host memory that is not zeroed holds this, so a read of bytes the
// plug-in never wrote shows.
constexpr uint8_t kDirtyByte = 0xA5;

}  // namespace

// Indexed by the enumerator's value, so the names must stand in the order of Op.
const char *opName(Op op) {
    static const char *const names[kOpCount] = {
        "open", "close", "read", "seek", "tell", "getSize",
        "allocZeroed", "alloc", "free", "requestBuffer", "releaseBuffer"};
    return names[static_cast<unsigned>(op)];
}

const char *faultName(Fault fault) {
    switch (fault) {
    case Fault::Fail: return "fail";
    case Fault::Short: return "short";
    case Fault::Negative: return "negative";
    case Fault::Zero: return "zero";
    case Fault::Over: return "over";
    case Fault::Phantom: return "phantom";
    case Fault::ShortGrant: return "short-grant";
    }
    // Reached only by a value that is none of the enumerators above.
    return "?";
}

// Becomes the current host of this thread and remembers the one before it. Hosts may therefore
// nest, but they must be destroyed in reverse order, on the thread that made them.
TestHost::TestHost(std::vector<uint8_t> stream)
    : stream_(std::move(stream)), previous_(currentHost) {
    currentHost = this;
    // The last three slots have no callback, so the parser has to work without them.
    files_ = HostFileServices{&cbOpen,    &cbClose,   &cbRead,
                              &cbSeek,    &cbTell,    &cbGetSize,
                              nullptr,    nullptr,    nullptr};
    memory_ = HostMemoryServices{&cbAllocZeroed, &cbAlloc, &cbFree, nullptr};
    buffers_ = HostBufferServices{&cbRequestBuffer, &cbReleaseBuffer};
}

// Frees what the parser did not return. The ledger has to be read before this, as the leak is gone
// afterwards.
TestHost::~TestHost() {
    for (auto &a : allocations_) {
        free(a.first);
    }
    for (auto &b : lentBuffers_) {
        free(b.first);
    }
    currentHost = previous_;
}

// The index counts calls of that operation from 0 over the host's whole life, creation included.
// Index 14 for reads hits the fifteenth read, whether or not the log was cleared in between.
void TestHost::inject(Op op, uint32_t index, Fault fault) {
    injections_.push_back({op, index, fault});
}

WavResult TestHost::create(WavParserHandle *out) {
    return WAVCreateParser(0, &files_, &memory_, &buffers_, appContext_, out);
}

// Gives the calls in the order they were made, as far back as the last clearCalls.
std::vector<CallRecord> TestHost::callsOf(Op op) const {
    std::vector<CallRecord> out;
    for (const CallRecord &c : calls_) {
        if (c.op == op) {
            out.push_back(c);
        }
    }
    return out;
}

// The running totals stay, since injected faults are matched against them. Fired faults and noted
// problems are kept as well.
void TestHost::clearCalls() {
    calls_.clear();
    std::fill(std::begin(counts_), std::end(counts_), 0);
}

// Acts as the player that has finished with a piece: the buffer is freed and no longer counts as
// lent, so it must not be touched or given back afterwards.
void TestHost::consume(uint8_t *buffer) {
    auto it = lentBuffers_.find(buffer);
    if (it == lentBuffers_.end()) {
        problem("consumed a buffer that was not lent");
        return;
    }
    free(it->first);
    lentBuffers_.erase(it);
}

// Only reports and resets nothing. A live parser still holds its stream and memory, so the text is
// meaningful as a leak check only after deletion.
std::string TestHost::ledger() const {
    std::ostringstream out;
    for (const std::string &p : problems_) {
        out << p << "; ";
    }
    if (!openStreams_.empty()) {
        out << openStreams_.size() << " stream(s) left open; ";
    }
    if (!allocations_.empty()) {
        out << allocations_.size() << " allocation(s) not freed; ";
    }
    if (!lentBuffers_.empty()) {
        out << lentBuffers_.size() << " buffer(s) neither given back nor handed out; ";
    }
    return out.str();
}

// Takes one piece, checks it against the loan it came in and copies its bytes out before freeing
// the buffer. On any result but WAV_OK the piece is left as it was.
WavResult TestHost::next(WavParserHandle handle, Piece &piece) {
    // The track starts at 99 and the flags at 0, so a successful call that forgets to write either
    // one fails the check on them below.
    uint32_t track = 99, size = 0, flags = 0;
    uint8_t *buffer = nullptr;
    uint64_t ts = 0, dur = 0;
    const WavResult r = WAVGetFileNextSample(handle, &track, &buffer,
                                             bufferContext(), &size, &ts,
                                             &dur, &flags);
    if (r != WAV_OK) {
        return r;
    }
    auto it = lentBuffers_.find(buffer);
    if (it == lentBuffers_.end()) {
        problem("handed out a buffer that was not lent");
        return r;
    }
    if (size > it->second) {
        problem("piece larger than its buffer");
        // Cut to the loan, so that copying the bytes does not run past the buffer.
        size = it->second;
    }
    if (track != 0 || flags != 1) {
        problem("piece with a track other than 0 or flags other than 1");
    }
    piece.size = size;
    piece.timestamp = ts;
    piece.duration = dur;
    piece.bytes.assign(buffer, buffer + size);
    consume(buffer);
    return r;
}

// Stops at the first result that is not WAV_OK, or at the limit. In the second case *last is
// WAV_OK, which tells the caller that the track had not ended.
std::vector<TestHost::Piece> TestHost::readAll(WavParserHandle handle,
                                               WavResult *last,
                                               size_t limit) {
    std::vector<Piece> pieces;
    WavResult r = WAV_OK;
    while (pieces.size() < limit) {
        Piece p;
        r = next(handle, p);
        if (r != WAV_OK) {
            break;
        }
        pieces.push_back(std::move(p));
    }
    if (last != nullptr) {
        *last = r;
    }
    return pieces;
}

// Called before record, so the total is still the number of earlier calls, which is the index of
// this one. If two injections name the same call, the one added first wins.
bool TestHost::takeFault(Op op, Fault *fault) {
    const size_t index = totalCounts_[static_cast<unsigned>(op)];
    for (const Injection &i : injections_) {
        if (i.op == op && i.index == index) {
            *fault = i.fault;
            // Held until record, which files the fault together with the call's argument.
            pendingFault_ = true;
            pendingKind_ = i.fault;
            return true;
        }
    }
    return false;
}

// Must run once in every callback, on the failing paths too. Without it a pending fault would be
// credited to the next call, and later injections would hit the wrong index.
void TestHost::record(Op op, uint64_t arg, int64_t result, uint64_t pos) {
    if (pendingFault_) {
        fired_.push_back({op, pendingKind_, arg});
        pendingFault_ = false;
    }
    calls_.push_back({op, pos, arg, result});
    ++counts_[static_cast<unsigned>(op)];
    ++totalCounts_[static_cast<unsigned>(op)];
}

void TestHost::checkApp(void *app, const char *where) {
    if (app != appContext_) {
        problem(std::string("wrong appContext in ") + where);
    }
}

// Needs a live host on the calling thread; there is no check for null.
TestHost &TestHost::self() { return *currentHost; }

// The pointer is only looked up, not followed, so a closed or foreign one is reported without
// being read.
TestHost::Stream *TestHost::checkStream(void *stream, const char *where) {
    Stream *s = static_cast<Stream *>(stream);
    if (openStreams_.count(s) == 0) {
        problem(std::string(where) + " on a stream that is not open");
        return nullptr;
    }
    return s;
}

void *TestHost::cbOpen(const char *name, const char *mode, void *app) {
    TestHost &h = self();
    h.checkApp(app, "open");
    // The stream is not a file, so the parser must pass no name and ask for binary reading.
    if (name != nullptr || mode == nullptr || strcmp(mode, "rb") != 0) {
        h.problem("open not called with (null, \"rb\")");
    }
    Fault f;
    const bool faulty = h.takeFault(Op::Open, &f);
    if (faulty && f == Fault::Fail) {
        h.record(Op::Open, 0, 0);
        return nullptr;
    }
    // The object stays in streams_ after closing. A later open therefore cannot get the same
    // address, and use of a closed handle is still noticed.
    h.streams_.push_back(std::make_unique<Stream>());
    Stream *s = h.streams_.back().get();
    h.openStreams_.insert(s);
    h.record(Op::Open, 0, 1);
    return s;
}

int32_t TestHost::cbClose(void *stream, void *app) {
    TestHost &h = self();
    h.checkApp(app, "close");
    // Recorded whether or not the stream is open, so a second close shows both in the log and as a
    // problem.
    h.record(Op::Close, 0, 0);
    if (h.checkStream(stream, "close") != nullptr) {
        h.openStreams_.erase(static_cast<Stream *>(stream));
    }
    return 0;
}

// Serves the bytes at the stream's position and reports how many there were, which is 0 at the
// end. Faults bend the amount copied, the amount reported, or both.
int32_t TestHost::cbRead(void *stream, void *dst, uint32_t count, void *app) {
    TestHost &h = self();
    h.checkApp(app, "read");
    Stream *s = h.checkStream(stream, "read");
    Fault f = Fault::Fail;
    const bool faulty = h.takeFault(Op::Read, &f);
    int32_t reported = 0;
    // Kept from before the read moves on, so the log shows where the bytes came from.
    const uint64_t start = s != nullptr ? s->pos : 0;
    if (faulty && f == Fault::Phantom) {
        // Claims the full count while neither the buffer nor the position changes, so the buffer
        // keeps its old content.
        reported = static_cast<int32_t>(count);
    } else if (s != nullptr && !(faulty && (f == Fault::Negative || f == Fault::Zero))) {
        const uint64_t size = h.stream_.size();
        // A seek may have gone past the end. Subtracting without this test would wrap to a huge
        // amount.
        const uint64_t avail = s->pos < size ? size - s->pos : 0;
        uint64_t n = std::min<uint64_t>(avail, count);
        // Half of what could be read: 16384 becomes 8192, and a single byte becomes 0.
        if (faulty && f == Fault::Short) {
            n /= 2;
        }
        if (n > 0) {
            memcpy(dst, h.stream_.data() + s->pos, n);
        }
        s->pos += n;
        reported = static_cast<int32_t>(n);
        // Only the count is inflated: 16384 bytes are copied and 16400 reported. The position
        // moves by what was copied.
        if (faulty && f == Fault::Over) {
            reported += 16;
        }
    } else if (faulty && f == Fault::Negative) {
        reported = -1;
    }
    h.record(Op::Read, count, reported, start);
    return reported;
}

// Offsets are absolute, so any other origin is a problem. The target is not checked against the
// size; a read from beyond the end then gives 0 bytes.
int32_t TestHost::cbSeek(void *stream, uint64_t offset, int32_t origin,
                         void *app) {
    TestHost &h = self();
    h.checkApp(app, "seek");
    if (origin != 0) {
        h.problem("seek with an origin other than 0");
    }
    h.record(Op::Seek, offset, 0);
    if (Stream *s = h.checkStream(stream, "seek")) {
        s->pos = offset;
    }
    return 0;
}

uint64_t TestHost::cbTell(void *stream, void *app) {
    TestHost &h = self();
    h.checkApp(app, "tell");
    Stream *s = h.checkStream(stream, "tell");
    const uint64_t pos = s != nullptr ? s->pos : 0;
    h.record(Op::Tell, 0, static_cast<int64_t>(pos));
    return pos;
}

uint64_t TestHost::cbGetSize(void *stream, void *app) {
    TestHost &h = self();
    h.checkApp(app, "getSize");
    h.checkStream(stream, "getSize");
    // A test may make the host report a size that differs from the bytes it serves.
    const uint64_t size = h.hasReportedSize_ ? h.reportedSize_ : h.stream_.size();
    h.record(Op::GetSize, 0, static_cast<int64_t>(size));
    return size;
}

// Any injected fault, whatever its kind, refuses the memory, and so does a request for 0 bytes.
void *TestHost::cbAllocZeroed(uint32_t count, uint32_t size) {
    TestHost &h = self();
    Fault f;
    // Multiplied in 64 bits, since 65536 x 65536 would be 0 in 32 and look like an empty request.
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (h.takeFault(Op::AllocZeroed, &f) || bytes == 0) {
        h.record(Op::AllocZeroed, bytes, 0);
        return nullptr;
    }
    void *p = calloc(count, size);
    h.allocations_[p] = static_cast<uint32_t>(bytes);
    h.record(Op::AllocZeroed, bytes, 1);
    return p;
}

void *TestHost::cbAlloc(uint32_t size) {
    TestHost &h = self();
    Fault f;
    if (h.takeFault(Op::Alloc, &f) || size == 0) {
        h.record(Op::Alloc, size, 0);
        return nullptr;
    }
    void *p = malloc(size);
    // Filled before it is handed over, so the parser cannot come to rely on zeros here.
    memset(p, kDirtyByte, size);
    h.allocations_[p] = size;
    h.record(Op::Alloc, size, 1);
    return p;
}

void TestHost::cbFree(void *memory) {
    TestHost &h = self();
    auto it = h.allocations_.find(memory);
    // An unknown pointer, such as one freed before, is reported and not passed on to free, which
    // would corrupt the test's own heap.
    if (it == h.allocations_.end()) {
        h.record(Op::Free, 0, 0);
        h.problem("free of memory that is not allocated");
        return;
    }
    // Logs the size of the block, which has to be looked up before the entry is erased.
    h.record(Op::Free, it->second, 0);
    free(memory);
    h.allocations_.erase(it);
}

void TestHost::checkBufferCall(uint32_t track, void *bufferContext, void *app,
                               const char *where) {
    checkApp(app, where);
    // The context is just an address that the parser must hand back unchanged.
    if (bufferContext != &bufferSentinel_) {
        problem(std::string("wrong bufferContext in ") + where);
    }
    if (track != 0) {
        problem(std::string("track other than 0 in ") + where);
    }
}

// The size goes both ways: the parser puts in what it wants and finds the grant there afterwards.
// A refusal leaves it unchanged.
uint8_t *TestHost::cbRequestBuffer(uint32_t track, uint32_t *size,
                                   void *bufferContext, void *app) {
    TestHost &h = self();
    h.checkBufferCall(track, bufferContext, app, "requestBuffer");
    const uint32_t asked = *size;
    Fault f = Fault::Fail;
    const bool faulty = h.takeFault(Op::RequestBuffer, &f);
    if (faulty && f == Fault::Fail) {
        h.record(Op::RequestBuffer, asked, -1);
        return nullptr;
    }
    // A grant set by the test replaces the request: with 32768 set, a request for 16384 gets
    // 32768.
    uint32_t granted = h.grant_ != 0 ? h.grant_ : asked;
    if (faulty && f == Fault::ShortGrant) {
        // One byte too few, 16383 for a request of 16384, and this overrides a grant set by the
        // test.
        granted = asked - 1;
    }
    // A grant of 0 still gets one byte of memory, so the loan has an address of its own to be
    // tracked by.
    uint8_t *buffer = static_cast<uint8_t *>(malloc(granted == 0 ? 1 : granted));
    memset(buffer, kDirtyByte, granted);
    h.lentBuffers_[buffer] = granted;
    *size = granted;
    h.record(Op::RequestBuffer, asked, granted);
    return buffer;
}

// A loan ends either here or in consume. A buffer that has already gone either way is no longer in
// the table, and returning it again is a problem.
int32_t TestHost::cbReleaseBuffer(uint32_t track, uint8_t *buffer,
                                  void *bufferContext, void *app) {
    TestHost &h = self();
    h.checkBufferCall(track, bufferContext, app, "releaseBuffer");
    h.record(Op::ReleaseBuffer, 0, 0);
    auto it = h.lentBuffers_.find(buffer);
    if (it == h.lentBuffers_.end()) {
        h.problem("released a buffer that was not lent");
        return 0;
    }
    free(buffer);
    h.lentBuffers_.erase(it);
    return 0;
}

}  // namespace wavtest
