// Every host fault at every host call of a whole life: each call that meets
// a fault returns its documented result, and everything is given back.
#include <gtest/gtest.h>

#include "life.h"
#include "test_host.h"
#include "wav_builder.h"

namespace wavtest {
namespace {

struct Fixture {
    const char *name;
    Bytes stream;
};

std::vector<Fixture> fixtures() {
    const Bytes audio = audioPattern(200000);  // 13 pieces
    return {
        {"canonical PCM", canonicalWav(audio)},
        {"extensible", extensibleWav(audio)},
        {"IMA ADPCM", adpcmWav(audio)},
        {"LIST chunk", WavBuilder().riff().fmt({}).chunk("LIST", Bytes(300, 'i')).data(audio)
                           .chunk("LIST", Bytes(20000, 'j')).build()},
    };
}

// What the call that meets each fault may return.
std::vector<WavResult> expectedResults(const Step &s) {
    const TestHost::Fired &f = s.fault;
    if (s.call == "create") {
        switch (f.op) {
        case Op::Open: return {WAV_ERR_OPEN_FAILED};
        case Op::AllocZeroed: return {WAV_ERR_OUT_OF_MEMORY};
        case Op::Alloc: return {WAV_OK};  // decoding goes on without the extension
        default: break;
        }
        const bool window = f.arg == 128;
        const bool field = f.arg == 2 || f.arg == 4;
        switch (f.fault) {
        case Fault::Negative: return {window ? WAV_END_OF_TRACK : WAV_ERR_READ_FAILED};
        case Fault::Zero: return {window ? WAV_END_OF_TRACK : field ? WAV_ERR_READ_FAILED : WAV_OK};
        case Fault::Short: return {field ? WAV_ERR_READ_FAILED : WAV_OK};
        // A window that reports bytes it never delivered holds no identifier:
        // the scan moves on, and may run out of stream. Such a field keeps
        // its 0, which is no PCM width.
        case Fault::Phantom:
            return window ? std::vector<WavResult>{WAV_END_OF_TRACK, WAV_OK}
                          : std::vector<WavResult>{WAV_OK, WAV_ERR_BAD_SAMPLE_WIDTH};
        default: return {WAV_OK};
        }
    }
    if (f.op == Op::RequestBuffer) {
        return {WAV_ERR_NO_OUTPUT_BUFFER};
    }
    switch (f.fault) {
    case Fault::Negative: return {WAV_ERR_READ_FAILED};
    case Fault::Zero: return {WAV_END_OF_TRACK};
    case Fault::Short: return {WAV_OK, WAV_END_OF_TRACK};  // the end when nothing is left
    default: return {WAV_OK};
    }
}

TEST(FaultSweep, EveryFaultAtEveryCall) {
    const struct {
        Op op;
        std::vector<Fault> faults;
    } kinds[] = {
        {Op::Open, {Fault::Fail}},
        {Op::AllocZeroed, {Fault::Fail}},
        {Op::Alloc, {Fault::Fail}},
        {Op::Read, {Fault::Short, Fault::Negative, Fault::Zero, Fault::Over, Fault::Phantom}},
        {Op::RequestBuffer, {Fault::Fail, Fault::ShortGrant}},
    };
    const uint64_t seekUs = 1000000;  // 2 pieces from the end
    for (const Fixture &fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        size_t total[kOpCount] = {};
        {
            TestHost clean(fx.stream);
            const Life life = liveOnce(clean, seekUs);
            ASSERT_TRUE(life.violations.empty()) << life.violations[0];
        }
        for (const auto &k : kinds) {
            // Find how many calls of this kind a clean life makes.
            uint32_t calls = 0;
            for (;; ++calls) {
                TestHost probe(fx.stream);
                probe.inject(k.op, calls, k.faults[0]);
                liveOnce(probe, seekUs);
                if (probe.faultsFired() == 0) {
                    break;
                }
                if (k.op == Op::Open || k.op == Op::AllocZeroed) {
                    ++calls;
                    break;  // the life ends there
                }
            }
            total[static_cast<unsigned>(k.op)] = calls;
            for (uint32_t index = 0; index < calls; ++index) {
                for (Fault fault : k.faults) {
                    SCOPED_TRACE(std::string(opName(k.op)) + " #" + std::to_string(index) + " " +
                                 faultName(fault));
                    TestHost host(fx.stream);
                    host.inject(k.op, index, fault);
                    const Life life = liveOnce(host, seekUs);
                    for (const std::string &v : life.violations) {
                        ADD_FAILURE() << v;
                    }
                    const auto hit = std::find_if(life.steps.begin(), life.steps.end(),
                                                  [](const Step &s) { return s.faulted; });
                    if (hit == life.steps.end()) {
                        continue;  // that call never came: an earlier fault ended the life
                    }
                    const auto allowed = expectedResults(*hit);
                    EXPECT_NE(std::find(allowed.begin(), allowed.end(), hit->result), allowed.end())
                        << hit->call << " returned " << hit->result;
                }
            }
        }
        EXPECT_GT(total[static_cast<unsigned>(Op::Read)], 25u);
        EXPECT_GT(total[static_cast<unsigned>(Op::RequestBuffer)], 12u);
    }
}

}  // namespace
}  // namespace wavtest
