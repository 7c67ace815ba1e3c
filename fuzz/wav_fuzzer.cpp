// Drives a parser's whole life from the input: the first bytes choose how
// the host behaves, the rest is the stream. Any broken promise aborts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "life.h"
#include "test_host.h"

namespace {

using wavtest::Fault;
using wavtest::Op;

constexpr size_t kControlBytes = 8;

// One injected fault from two control bytes: what, and at which call.
void injectFrom(wavtest::TestHost &host, uint8_t what, uint8_t index) {
    static const struct {
        Op op;
        Fault fault;
    } kinds[] = {
        {Op::Open, Fault::Fail},           {Op::AllocZeroed, Fault::Fail},
        {Op::Alloc, Fault::Fail},          {Op::Read, Fault::Short},
        {Op::Read, Fault::Negative},       {Op::Read, Fault::Zero},
        {Op::Read, Fault::Over},           {Op::RequestBuffer, Fault::Fail},
        {Op::RequestBuffer, Fault::ShortGrant},
    };
    const unsigned n = sizeof kinds / sizeof kinds[0];
    if (what % (n + 1) == n) {
        return;  // no fault
    }
    host.inject(kinds[what % (n + 1)].op, index, kinds[what % (n + 1)].fault);
}

uint64_t reportedSize(uint8_t how, uint64_t real) {
    switch (how % 8) {
    case 1: return real + 1000;
    case 2: return real / 2;
    case 3: return (uint64_t(1) << 32) + real;  // a stream of 4 GiB or more
    case 4: return 0;
    case 5: return UINT64_MAX;
    default: return real;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t c[kControlBytes] = {0};
    const size_t control = size < kControlBytes ? size : kControlBytes;
    for (size_t i = 0; i < control; ++i) {
        c[i] = data[i];
    }
    wavtest::TestHost host(std::vector<uint8_t>(data + control, data + size));
    injectFrom(host, c[0], c[1]);
    injectFrom(host, c[2], c[3]);
    static const uint32_t grants[] = {0, 16384, 16383, 16385, 32768, 65536, 100, 0};
    host.setGrant(grants[c[4] % 8]);
    const uint16_t tenths = static_cast<uint16_t>(c[5] | c[6] << 8);
    const uint64_t seekUs = tenths == 0xFFFF ? UINT64_MAX : uint64_t(tenths) * 100000;
    if (c[7] % 8 != 0) {
        host.setReportedSize(reportedSize(c[7], size - control));
    }

    const wavtest::Life life = wavtest::liveOnce(host, seekUs);
    if (!life.violations.empty()) {
        for (const std::string &v : life.violations) {
            fprintf(stderr, "broken promise: %s\n", v.c_str());
        }
        abort();
    }
    return 0;
}
