/* A minimal host written in C99: proves the public header serves a C host,
 * and drives the plug-in only through the entry table. */
#include "c_host.h"

#include <stdlib.h>
#include <string.h>

/* One object plays three parts: the app context given to create, the stream that c_open returns,
   and the buffer context given to next. Callbacks that need it cast the pointer they receive back
   to CHost. */
typedef struct {
    const uint8_t *bytes;
    uint64_t size;
    uint64_t pos;
    uint8_t buffer[WAV_SAMPLE_READ_SIZE];
} CHost;

static void *c_open(const char *name, const char *mode, void *app) {
    (void)name;
    (void)mode;
    ((CHost *)app)->pos = 0;
    return app;
}
static int32_t c_close(void *stream, void *app) {
    (void)stream;
    (void)app;
    return 0;
}
/* Clips the request to what is left, so the last read is short and a read at or past the end
   returns 0. The comparison is made in 64 bits before narrowing, so a large remainder cannot be
   cut down wrongly. */
static int32_t c_read(void *stream, void *dst, uint32_t count, void *app) {
    CHost *h = (CHost *)stream;
    uint64_t avail = h->pos < h->size ? h->size - h->pos : 0;
    uint32_t n = avail < count ? (uint32_t)avail : count;
    (void)app;
    memcpy(dst, h->bytes + h->pos, n);
    h->pos += n;
    return (int32_t)n;
}
/* Takes every offset as absolute and ignores the origin. The offset is not checked against the
   size; c_read copes with a position past the end by delivering nothing. */
static int32_t c_seek(void *stream, uint64_t offset, int32_t origin,
                      void *app) {
    (void)origin;
    (void)app;
    ((CHost *)stream)->pos = offset;
    return 0;
}
static uint64_t c_tell(void *stream, void *app) {
    (void)app;
    return ((CHost *)stream)->pos;
}
static uint64_t c_size(void *stream, void *app) {
    (void)app;
    return ((CHost *)stream)->size;
}
static void *c_alloc_zeroed(uint32_t count, uint32_t size) {
    return calloc(count, size);
}
static void *c_alloc(uint32_t size) { return malloc(size); }
static void c_free(void *p) { free(p); }
/* Hands out the same array on each request, so a new piece overwrites the one before it. That
   suits c_host_run, which keeps only counts and times. */
static uint8_t *c_request(uint32_t track, uint32_t *size, void *bufferContext,
                          void *app) {
    (void)track;
    (void)app;
    *size = WAV_SAMPLE_READ_SIZE;
    return ((CHost *)bufferContext)->buffer;
}
static int32_t c_release(uint32_t track, uint8_t *buffer, void *bufferContext,
                         void *app) {
    (void)track;
    (void)buffer;
    (void)bufferContext;
    (void)app;
    return 0;
}

/* Returns -1 with the summary untouched if the host cannot be allocated; otherwise the summary is
   zeroed before any parser call. */
int c_host_run(const uint8_t *bytes, uint64_t size, CHostSummary *out) {
    static const HostFileServices files = {c_open, c_close, c_read, c_seek,
                                           c_tell, c_size,  NULL,   NULL,
                                           NULL};
    static const HostMemoryServices memory = {c_alloc_zeroed, c_alloc, c_free,
                                              NULL};
    static const HostBufferServices buffers = {c_request, c_release};
    WavParserFunction f;
    WavCreateParserFn create;
    WavDeleteParserFn destroy;
    WavEnableTrackFn enable;
    WavGetFileNextSampleFn next;
    WavGetU64Fn duration;
    WavParserHandle handle = NULL;
    CHost *host = (CHost *)calloc(1, sizeof(CHost));
    WavResult r;

    if (host == NULL) {
        return -1;
    }
    host->bytes = bytes;
    host->size = size;
    memset(out, 0, sizeof *out);
    /* f is reused for every query, so each pointer is cast to its own type before the next query
       overwrites it. */
    ZmrParserQueryInterface(WAV_IID_CREATE_PARSER, &f);
    create = (WavCreateParserFn)f;
    ZmrParserQueryInterface(WAV_IID_DELETE_PARSER, &f);
    destroy = (WavDeleteParserFn)f;
    ZmrParserQueryInterface(WAV_IID_ENABLE_TRACK, &f);
    enable = (WavEnableTrackFn)f;
    ZmrParserQueryInterface(WAV_IID_GET_FILE_NEXT_SAMPLE, &f);
    next = (WavGetFileNextSampleFn)f;
    ZmrParserQueryInterface(WAV_IID_GET_MOVIE_DURATION, &f);
    duration = (WavGetU64Fn)f;

    r = create(0, &files, &memory, &buffers, host, &handle);
    if (r == WAV_OK) {
        duration(handle, &out->duration);
        enable(handle, 0, 1);
        /* The normal end of the track also leaves through the break, so r holds the result that
           stopped the reading. */
        for (;;) {
            uint32_t track, bytesOut, flags;
            uint8_t *buffer;
            uint64_t ts, dur;
            r = next(handle, &track, &buffer, host, &bytesOut, &ts, &dur,
                     &flags);
            if (r != WAV_OK) {
                break;
            }
            out->pieces++;
            out->bytes += bytesOut;
            out->lastTimestamp = ts;
            out->endTimestamp = ts + dur;
        }
        destroy(handle);
    }
    /* Deleting the parser calls the close service with this host, so the host is freed only
       afterwards. */
    free(host);
    return r;
}
