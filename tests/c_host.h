/* The C host's face to the C++ tests. */
#ifndef WAV_TESTS_C_HOST_H
#define WAV_TESTS_C_HOST_H

#include "wav_parser.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint64_t duration;
    uint32_t pieces;
    uint64_t bytes;
    uint64_t lastTimestamp;
    uint64_t endTimestamp;
} CHostSummary;

/* Creates a parser over the bytes, reads every piece and deletes it.
 * Returns the result that ended the reading (or the creation's). */
int c_host_run(const uint8_t *bytes, uint64_t size, CHostSummary *out);

#ifdef __cplusplus
}
#endif

#endif
