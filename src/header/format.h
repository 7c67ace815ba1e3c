// The fmt chunk: decoding, sub-format resolution and classification.
#ifndef WAV_HEADER_FORMAT_H
#define WAV_HEADER_FORMAT_H

#include <stdint.h>

#include "../state/context.h"
#include "../state/format_tags.h"

namespace wav {

// Entered with the stream just past "fmt "; reads the chunk field by field
// into ctx and classifies the coding. Leaves the stream after the last
// field read. WAV_ERR_READ_FAILED or WAV_ERR_BAD_SAMPLE_WIDTH on failure;
// an extension already allocated stays in ctx for the teardown to free.
WavResult decodeFormat(WavContext &ctx);

}  // namespace wav

#endif
