// The version text: the release, then the build's date and time, so a build
// with SOURCE_DATE_EPOCH set is reproducible.
#include "wav_parser.h"

extern "C" WAV_API const char *WAVVersionInfo(void) {
    return "KTR_DOV-AVSTACK_WAVPARSER_03.01.05_LINUX  build on " __DATE__
           " " __TIME__;
}
