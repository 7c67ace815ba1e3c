// A parser's whole life driven through the public interface, checking on
// the way every promise the interface makes. Shared by the fault sweep and
// the fuzzer.
#ifndef WAV_TESTS_LIFE_H
#define WAV_TESTS_LIFE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "test_host.h"

namespace wavtest {

// One call of the interface, and the injected fault that fired during it.
struct Step {
    std::string call;
    WavResult result;
    bool faulted;
    TestHost::Fired fault;
};

struct Life {
    std::vector<Step> steps;
    std::vector<std::string> violations;  // empty when every promise held
};

// Creates, queries every property, enables, reads to the end (and once
// more), disables and re-enables, seeks to seekUs, reads to the end again
// and deletes. Checks that each result is a documented one, that every
// piece fits its buffer, lies inside the data chunk and holds the stream's
// bytes, that timestamps chain, and that the host's ledger balances.
Life liveOnce(TestHost &host, uint64_t seekUs);

}  // namespace wavtest

#endif
