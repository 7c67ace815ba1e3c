// The public header on its own, as a C++ host includes it.
#include "wav_parser.h"

static_assert(sizeof(WavResult) == 4, "results are 32-bit");
static_assert(WAV_IID_SEEK == 120, "identifiers are fixed");
