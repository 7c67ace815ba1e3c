// A host of our own for the tests: the three service tables over an
// in-memory stream, with a record of every call, faults on demand and a
// ledger of everything the plug-in acquires.
#ifndef WAV_TESTS_TEST_HOST_H
#define WAV_TESTS_TEST_HOST_H

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "wav_parser.h"

namespace wavtest {

enum class Op : uint8_t {
    Open,
    Close,
    Read,
    Seek,
    Tell,
    GetSize,
    AllocZeroed,
    Alloc,
    Free,
    RequestBuffer,
    ReleaseBuffer,
};
constexpr unsigned kOpCount = 11;
const char *opName(Op op);

// What an injected fault does to its call.
enum class Fault : uint8_t {
    Fail,        // open, allocZeroed, alloc, requestBuffer: return null
    Short,       // read: deliver half of what was asked (and available)
    Negative,    // read: report -1, move nothing
    Zero,        // read: report 0, move nothing
    Over,        // read: deliver normally, report 16 bytes more
    Phantom,     // read: report every byte asked, deliver none, move nothing
    ShortGrant,  // requestBuffer: grant one byte less than asked
};
const char *faultName(Fault fault);

struct CallRecord {
    Op op;
    uint64_t pos;    // read: where in the stream it started
    uint64_t arg;    // read/alloc/request: bytes asked; seek: offset;
                     // free: size of the block freed
    int64_t result;  // read: reported count; tell/getSize: value;
                     // request: bytes granted (-1 when none)
};

class TestHost {
public:
    explicit TestHost(std::vector<uint8_t> stream = {});
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // The stream every open sees.
    void setStream(std::vector<uint8_t> stream) { stream_ = std::move(stream); }
    const std::vector<uint8_t> &stream() const { return stream_; }
    // What getSize answers instead of the true size.
    void setReportedSize(uint64_t size) { reportedSize_ = size; hasReportedSize_ = true; }
    // Bytes granted for every buffer request; 0 grants what was asked.
    void setGrant(uint32_t bytes) { grant_ = bytes; }
    // The appContext given to the plug-in and expected back.
    void setAppContext(void *app) { appContext_ = app; }
    // Makes the index-th call (from 0) of op fail with fault.
    void inject(Op op, uint32_t index, Fault fault);
    // Injected faults that have fired so far, and the last of them.
    struct Fired {
        Op op;
        Fault fault;
        uint64_t arg;  // as in CallRecord
    };
    size_t faultsFired() const { return fired_.size(); }
    const Fired &lastFired() const { return fired_.back(); }
    uint64_t reportedSize() const { return hasReportedSize_ ? reportedSize_ : stream_.size(); }

    const HostFileServices *files() const { return &files_; }
    const HostMemoryServices *memory() const { return &memory_; }
    const HostBufferServices *buffers() const { return &buffers_; }
    void *appContext() const { return appContext_; }
    void *bufferContext() { return &bufferSentinel_; }

    // WAVCreateParser over this host's tables.
    WavResult create(WavParserHandle *out);

    const std::vector<CallRecord> &calls() const { return calls_; }
    std::vector<CallRecord> callsOf(Op op) const;
    size_t count(Op op) const { return counts_[static_cast<unsigned>(op)]; }
    void clearCalls();

    // The player is done with a buffer the plug-in handed out.
    void consume(uint8_t *buffer);
    // Empty when every open was closed, every allocation freed once, every
    // buffer given back or consumed, and every call carried the contexts
    // and constants it should; otherwise what is wrong.
    std::string ledger() const;

    // A piece as the player saw it; its buffer is already consumed.
    struct Piece {
        uint32_t size;
        uint64_t timestamp;
        uint64_t duration;
        std::vector<uint8_t> bytes;
    };
    // One WAVGetFileNextSample; on WAV_OK fills piece and consumes the buffer.
    WavResult next(WavParserHandle handle, Piece &piece);
    // Pieces until the first result that is not WAV_OK (stored in *last),
    // at most `limit` of them.
    std::vector<Piece> readAll(WavParserHandle handle, WavResult *last,
                               size_t limit = 1u << 20);

private:
    struct Stream {
        uint64_t pos = 0;
    };

    bool takeFault(Op op, Fault *fault);
    void record(Op op, uint64_t arg, int64_t result, uint64_t pos = 0);
    void checkApp(void *app, const char *where);
    void problem(const std::string &what) { problems_.push_back(what); }

    static TestHost &self();
    static void *cbOpen(const char *name, const char *mode, void *app);
    static int32_t cbClose(void *stream, void *app);
    static int32_t cbRead(void *stream, void *dst, uint32_t count, void *app);
    static int32_t cbSeek(void *stream, uint64_t offset, int32_t origin,
                          void *app);
    static uint64_t cbTell(void *stream, void *app);
    static uint64_t cbGetSize(void *stream, void *app);
    static void *cbAllocZeroed(uint32_t count, uint32_t size);
    static void *cbAlloc(uint32_t size);
    static void cbFree(void *memory);
    static uint8_t *cbRequestBuffer(uint32_t track, uint32_t *size,
                                    void *bufferContext, void *app);
    static int32_t cbReleaseBuffer(uint32_t track, uint8_t *buffer,
                                   void *bufferContext, void *app);
    Stream *checkStream(void *stream, const char *where);
    void checkBufferCall(uint32_t track, void *bufferContext, void *app,
                         const char *where);

    std::vector<uint8_t> stream_;
    uint64_t reportedSize_ = 0;
    bool hasReportedSize_ = false;
    uint32_t grant_ = 0;
    char appSentinel_ = 0;
    char bufferSentinel_ = 0;
    void *appContext_ = &appSentinel_;

    struct Injection {
        Op op;
        uint32_t index;
        Fault fault;
    };
    std::vector<Injection> injections_;
    std::vector<Fired> fired_;
    // The fault taken by the call under way, recorded with its arguments.
    bool pendingFault_ = false;
    Fault pendingKind_ = Fault::Fail;

    HostFileServices files_;
    HostMemoryServices memory_;
    HostBufferServices buffers_;

    std::vector<CallRecord> calls_;
    size_t counts_[kOpCount] = {};
    size_t totalCounts_[kOpCount] = {};  // not cleared: fault indices use it

    std::vector<std::unique_ptr<Stream>> streams_;  // every stream opened
    std::set<Stream *> openStreams_;
    std::map<void *, uint32_t> allocations_;
    std::map<uint8_t *, uint32_t> lentBuffers_;
    std::vector<std::string> problems_;

    TestHost *previous_;
};

}  // namespace wavtest

#endif
