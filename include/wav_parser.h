/*
 * WAV stream parser plug-in: the public C interface.
 *
 * The host loads the plug-in, finds its functions through
 * ZmrParserQueryInterface (or by name), and lends it three tables of
 * functions: stream I/O, memory and output buffers. The plug-in never touches
 * files, the heap or the OS by itself. It reads the RIFF/WAVE header, reports
 * the single audio track's properties and hands out the data chunk in timed
 * pieces.
 *
 * Compiles as C99 and as C++. Fixed-width types only.
 */
#ifndef WAV_PARSER_H
#define WAV_PARSER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WAV_API __attribute__((visibility("default")))
#else
#define WAV_API
#endif

/* ---- Result codes ------------------------------------------------------ */

/* Signed 32-bit result of every parser function. No other values occur. */
typedef int32_t WavResult;

enum {
    WAV_OK = 0,
    /* No more audio; also a creation whose scan ran out of stream. */
    WAV_END_OF_TRACK = 1,
    WAV_ERR_UNSUPPORTED_CALL = -5,
    /* A null pointer, a track other than 0 or a read mode other than 0. */
    WAV_ERR_BAD_ARGUMENT = -6,
    WAV_ERR_OUT_OF_MEMORY = -7,
    /* No output buffer granted, or one smaller than WAV_SAMPLE_READ_SIZE. */
    WAV_ERR_NO_OUTPUT_BUFFER = -9,
    WAV_ERR_OPEN_FAILED = -10,
    WAV_ERR_READ_FAILED = -11,
    /* PCM whose bits per sample are not 8, 16, 24 or 32. */
    WAV_ERR_BAD_SAMPLE_WIDTH = -20,
    WAV_ERR_TRACK_DISABLED = -30
};

/* ---- Track classification ---------------------------------------------- */

enum {
    WAV_MEDIA_AUDIO = 2 /* the only media type reported */
};

/* Decoder class reported by WAVGetTrackType. */
enum {
    WAV_DECODER_OTHER = 0, /* any other tag, incl. unresolved extensible */
    WAV_DECODER_PCM = 1,   /* subtype: bytes per sample, 1..4 */
    WAV_DECODER_ALAW = 2,
    WAV_DECODER_MULAW = 3,
    WAV_DECODER_ADPCM = 4, /* subtype: 1 IMA (tag 17), 2 Microsoft (tag 2) */
    WAV_DECODER_MPEG = 5
};

enum {
    WAV_ADPCM_IMA = 1,
    WAV_ADPCM_MS = 2
};

/* Bytes asked of the host for every piece, and the smallest grant taken. */
enum { WAV_SAMPLE_READ_SIZE = 16384 };

/* ---- Host service tables ------------------------------------------------ */
/*
 * The plug-in copies the three tables at creation, so the host's tables need
 * not outlive WAVCreateParser; their functions must stay callable until
 * WAVDeleteParser returns. appContext is the opaque value given to
 * WAVCreateParser and is always passed back as the last argument.
 */

/* A slot the plug-in copies and never calls. */
typedef void (*WavReservedSlot)(void);

typedef struct HostFileServices {
    /* Opens the host's stream. name is always NULL, mode always "rb".
     * Returns the stream handle, NULL on failure. Called once per creation. */
    void *(*open)(const char *name, const char *mode, void *appContext);
    /* Closes the stream; the result is ignored. */
    int32_t (*close)(void *stream, void *appContext);
    /* Reads up to count bytes into dst. Returns the count read, 0 at the end
     * of the stream, negative on error. */
    int32_t (*read)(void *stream, void *dst, uint32_t count, void *appContext);
    /* Moves to offset; origin is always 0 (from the start). Result ignored. */
    int32_t (*seek)(void *stream, uint64_t offset, int32_t origin,
                    void *appContext);
    /* Current position. */
    uint64_t (*tell)(void *stream, void *appContext);
    /* Stream size in bytes. Called once, right after open. */
    uint64_t (*getSize)(void *stream, void *appContext);
    WavReservedSlot reserved7;
    WavReservedSlot reserved8;
    WavReservedSlot reserved9;
} HostFileServices;

typedef struct HostMemoryServices {
    /* count * size zeroed bytes, or NULL. */
    void *(*allocZeroed)(uint32_t count, uint32_t size);
    /* size bytes, or NULL. */
    void *(*alloc)(uint32_t size);
    void (*free)(void *memory);
    WavReservedSlot reserved4;
} HostMemoryServices;

typedef struct HostBufferServices {
    /* Lends an output buffer. *size is in: bytes wanted, out: bytes granted.
     * track is always 0. Returns NULL when no buffer is available. */
    uint8_t *(*requestBuffer)(uint32_t track, uint32_t *size,
                              void *bufferContext, void *appContext);
    /* Takes back a buffer the plug-in does not hand out. Result ignored. */
    int32_t (*releaseBuffer)(uint32_t track, uint8_t *buffer,
                             void *bufferContext, void *appContext);
} HostBufferServices;

/* ---- Parser handle ------------------------------------------------------ */

/* Opaque; valid from a successful WAVCreateParser until WAVDeleteParser. */
typedef struct WavContext *WavParserHandle;

/* ---- Entry table -------------------------------------------------------- */

/* Interface identifiers understood by ZmrParserQueryInterface. */
enum {
    WAV_IID_VERSION_INFO = 0,
    WAV_IID_CREATE_PARSER = 1,
    WAV_IID_DELETE_PARSER = 2,
    WAV_IID_IS_SEEKABLE = 20,
    WAV_IID_GET_MOVIE_DURATION = 21,
    WAV_IID_GET_NUM_TRACKS = 25,
    WAV_IID_GET_TRACK_TYPE = 30,
    WAV_IID_GET_TRACK_DURATION = 31,
    WAV_IID_GET_BIT_RATE = 36,
    WAV_IID_GET_CODEC_DATA = 37,
    WAV_IID_GET_AUDIO_NUM_CHANNELS = 60,
    WAV_IID_GET_AUDIO_SAMPLE_RATE = 61,
    WAV_IID_GET_AUDIO_BITS_PER_SAMPLE = 62,
    WAV_IID_GET_AUDIO_BLOCK_ALIGN = 65,
    WAV_IID_GET_READ_MODE = 100,
    WAV_IID_SET_READ_MODE = 101,
    WAV_IID_ENABLE_TRACK = 105,
    WAV_IID_GET_FILE_NEXT_SAMPLE = 115,
    WAV_IID_SEEK = 120
};

/* A function address from the entry table; cast it to the matching type
 * below (WavCreateParserFn for WAV_IID_CREATE_PARSER and so on). */
typedef void (*WavParserFunction)(void);

/* Stores the function for id in *out, or NULL for an unknown id, and
 * returns WAV_OK; a NULL out gives WAV_ERR_BAD_ARGUMENT. */
WAV_API WavResult ZmrParserQueryInterface(uint32_t id, WavParserFunction *out);

/* ---- Functions ---------------------------------------------------------- */
/*
 * Every function that takes a handle checks the handle, its output pointers
 * and its track number (only 0 exists) first and answers a bad one with
 * WAV_ERR_BAD_ARGUMENT, writing nothing.
 */

/* Constant version text, the same on every call. */
WAV_API const char *WAVVersionInfo(void);

/* Creates a parser over the host's stream. reserved is not read. The three
 * tables are copied. On success the stream is positioned at the first audio
 * byte, *outHandle receives the handle and the result is WAV_OK; on failure
 * everything acquired is released and *outHandle is left untouched. A scan
 * that runs out of stream before finding "RIFF", "WAVE", "fmt " and "data"
 * gives WAV_END_OF_TRACK. */
WAV_API WavResult WAVCreateParser(uint32_t reserved,
                                  const HostFileServices *files,
                                  const HostMemoryServices *memory,
                                  const HostBufferServices *buffers,
                                  void *appContext,
                                  WavParserHandle *outHandle);

/* Closes the stream and frees everything the handle owns. The handle must
 * not be used again. */
WAV_API WavResult WAVDeleteParser(WavParserHandle handle);

/* Property queries: each writes one value and returns WAV_OK. */
WAV_API WavResult WAVIsSeekable(WavParserHandle handle, uint32_t *seekable);
WAV_API WavResult WAVGetNumTracks(WavParserHandle handle, uint32_t *count);
/* Duration in microseconds (0 when the header gives no byte rate). */
WAV_API WavResult WAVGetMovieDuration(WavParserHandle handle,
                                      uint64_t *duration);
WAV_API WavResult WAVGetTrackDuration(WavParserHandle handle, uint32_t track,
                                      uint64_t *duration);
/* mediaType is always WAV_MEDIA_AUDIO; decoderType a WAV_DECODER_ value. */
WAV_API WavResult WAVGetTrackType(WavParserHandle handle, uint32_t track,
                                  uint32_t *mediaType, uint32_t *decoderType,
                                  uint32_t *decoderSubtype);
/* Bits per second. */
WAV_API WavResult WAVGetBitRate(WavParserHandle handle, uint32_t track,
                                uint32_t *bitRate);
/* For an extensible header whose extension was loaded: *data points at the
 * 4 channel-mask bytes inside the handle (valid until WAVDeleteParser) and
 * *size is 4. Otherwise *data is NULL and *size 0. */
WAV_API WavResult WAVGetCodecData(WavParserHandle handle, uint32_t track,
                                  uint8_t **data, uint32_t *size);
WAV_API WavResult WAVGetAudioNumChannels(WavParserHandle handle,
                                         uint32_t track, uint32_t *channels);
WAV_API WavResult WAVGetAudioSampleRate(WavParserHandle handle,
                                        uint32_t track, uint32_t *sampleRate);
WAV_API WavResult WAVGetAudioBitsPerSample(WavParserHandle handle,
                                           uint32_t track, uint32_t *bits);
WAV_API WavResult WAVGetAudioBlockAlign(WavParserHandle handle,
                                        uint32_t track, uint32_t *blockAlign);

/* The only read mode is 0: Get reports it, Set accepts only it. */
WAV_API WavResult WAVGetReadMode(WavParserHandle handle, uint32_t *mode);
WAV_API WavResult WAVSetReadMode(WavParserHandle handle, uint32_t mode);

/* Non-zero enable enables track 0, zero disables it. Tracks start disabled. */
WAV_API WavResult WAVEnableTrack(WavParserHandle handle, uint32_t track,
                                 uint32_t enable);

/* Hands out the next piece of audio in a buffer borrowed from the host with
 * requestBuffer (bufferContext, which must be non-NULL, is passed to it).
 * On WAV_OK the buffer is the caller's: *outBuffer holds *outSize bytes of
 * the data chunk, starting at *outTimestamp and lasting *outDuration
 * microseconds; *outTrack is 0 and *outFlags 1. WAV_END_OF_TRACK when there
 * is no more audio. On any result but WAV_OK nothing is written and any
 * buffer borrowed has been given back with releaseBuffer. */
WAV_API WavResult WAVGetFileNextSample(WavParserHandle handle,
                                       uint32_t *outTrack,
                                       uint8_t **outBuffer,
                                       void *bufferContext,
                                       uint32_t *outSize,
                                       uint64_t *outTimestamp,
                                       uint64_t *outDuration,
                                       uint32_t *outFlags);

/* Moves to the whole second of *time (microseconds). A target past the end
 * of the stream goes to the end, marks the end of the track and overwrites
 * *time with the duration; otherwise *time is left as it was. */
WAV_API WavResult WAVSeek(WavParserHandle handle, uint32_t track,
                          uint64_t *time);

/* Metadata is not supported: reads none of its arguments and returns
 * WAV_ERR_UNSUPPORTED_CALL. */
WAV_API WavResult WAVGetMetaData(WavParserHandle handle, uint32_t key,
                                 void *value);

/* Searches length bytes at data for the 4-byte identifier id (compared as a
 * little-endian word) and returns the index just past the first match, or
 * -1 when there is none, data is NULL or length is below 4. */
WAV_API int32_t searchChunkID(const uint8_t *data, uint32_t length,
                              uint32_t id);

/* Zero at load; the plug-in neither reads nor writes it. */
WAV_API extern int32_t TrackExtTagIndex;

/* Entry-table function types. */
typedef const char *(*WavVersionInfoFn)(void);
typedef WavResult (*WavCreateParserFn)(uint32_t, const HostFileServices *,
                                       const HostMemoryServices *,
                                       const HostBufferServices *, void *,
                                       WavParserHandle *);
typedef WavResult (*WavDeleteParserFn)(WavParserHandle);
typedef WavResult (*WavGetU32Fn)(WavParserHandle, uint32_t *);
typedef WavResult (*WavGetU64Fn)(WavParserHandle, uint64_t *);
typedef WavResult (*WavGetTrackU32Fn)(WavParserHandle, uint32_t, uint32_t *);
typedef WavResult (*WavGetTrackU64Fn)(WavParserHandle, uint32_t, uint64_t *);
typedef WavResult (*WavGetTrackTypeFn)(WavParserHandle, uint32_t, uint32_t *,
                                       uint32_t *, uint32_t *);
typedef WavResult (*WavGetCodecDataFn)(WavParserHandle, uint32_t, uint8_t **,
                                       uint32_t *);
typedef WavResult (*WavSetReadModeFn)(WavParserHandle, uint32_t);
typedef WavResult (*WavEnableTrackFn)(WavParserHandle, uint32_t, uint32_t);
typedef WavResult (*WavGetFileNextSampleFn)(WavParserHandle, uint32_t *,
                                            uint8_t **, void *, uint32_t *,
                                            uint64_t *, uint64_t *,
                                            uint32_t *);
typedef WavResult (*WavSeekFn)(WavParserHandle, uint32_t, uint64_t *);
typedef WavResult (*WavQueryInterfaceFn)(uint32_t, WavParserFunction *);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* WAV_PARSER_H */
