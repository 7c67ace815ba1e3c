// The version text: the release, then the build's date and time. Both come
// from the build (the date is the source's, the last commit's), so a build
// of one commit is the same wherever and whenever it is made.
#include "wav_parser.h"

extern "C" WAV_API const char *WAVVersionInfo(void) {
    return "KTR_DOV-AVSTACK_WAVPARSER_" WAV_VERSION_DIGITS "_LINUX  build on " WAV_BUILD_DATE;
}
