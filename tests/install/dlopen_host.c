/* The smallest real host: built against the installed header only, it
 * dlopen()s the installed plug-in and parses one file through stdio. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <wav_parser.h>

/* One static buffer serves the whole run. Each piece may overwrite the last, because main only
   adds up the sizes and never looks at the bytes again. */
static uint8_t piece[WAV_SAMPLE_READ_SIZE];

static void *f_open(const char *name, const char *mode, void *app) {
    (void)name;
    /* The path arrives through app: main passes argv[2] as the context argument of the create
       call, so name is ignored. */
    return fopen((const char *)app, mode);
}
static int32_t f_close(void *s, void *app) {
    (void)app;
    return fclose((FILE *)s);
}
static int32_t f_read(void *s, void *dst, uint32_t n, void *app) {
    size_t got = fread(dst, 1, n, (FILE *)s);
    (void)app;
    /* A short count at the end of the file is an ordinary result and is passed on as it is. Only a
       stream error becomes -1. */
    return ferror((FILE *)s) ? -1 : (int32_t)got;
}
static int32_t f_seek(void *s, uint64_t off, int32_t origin, void *app) {
    (void)origin;
    (void)app;
    return fseek((FILE *)s, (long)off, SEEK_SET);
}
static uint64_t f_tell(void *s, void *app) {
    (void)app;
    return (uint64_t)ftell((FILE *)s);
}
static uint64_t f_size(void *s, void *app) {
    /* The size is found by seeking to the end, so the current position is kept and restored.
       Without that, the next f_read would start at the end of the file. */
    long here = ftell((FILE *)s), size;
    (void)app;
    fseek((FILE *)s, 0, SEEK_END);
    size = ftell((FILE *)s);
    fseek((FILE *)s, here, SEEK_SET);
    return (uint64_t)size;
}
static void *m_zeroed(uint32_t count, uint32_t size) { return calloc(count, size); }
static void *m_alloc(uint32_t size) { return malloc(size); }
/* Grants the same buffer on every request and reports its full size, which is why b_release has
   nothing to give back. */
static uint8_t *b_request(uint32_t track, uint32_t *size, void *bc, void *app) {
    (void)track;
    (void)bc;
    (void)app;
    *size = sizeof piece;
    return piece;
}
static int32_t b_release(uint32_t track, uint8_t *b, void *bc, void *app) {
    (void)track;
    (void)b;
    (void)bc;
    (void)app;
    return 0;
}

int main(int argc, char **argv) {
    HostFileServices files = {f_open, f_close, f_read, f_seek, f_tell, f_size, NULL, NULL, NULL};
    HostMemoryServices memory = {m_zeroed, m_alloc, free, NULL};
    HostBufferServices buffers = {b_request, b_release};
    WavQueryInterfaceFn query;
    WavParserFunction f;
    WavParserHandle h = NULL;
    uint64_t duration = 0, bytes = 0;
    void *lib;
    int r;

    if (argc != 3) {
        fprintf(stderr, "usage: dlopen_host PLUGIN FILE\n");
        return 2;
    }
    /* RTLD_NOW resolves every function symbol at load time, so a plug-in with an unresolved one
       fails here with a message, not at a later call. */
    lib = dlopen(argv[1], RTLD_NOW);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    *(void **)&query = dlsym(lib, "ZmrParserQueryInterface");
    /* Each lookup overwrites f with a generic function pointer. It must be cast to the function's
       own type before the call, and each lookup must come right before the call that uses it. */
    query(WAV_IID_CREATE_PARSER, &f);
    r = ((WavCreateParserFn)f)(0, &files, &memory, &buffers, argv[2], &h);
    if (r != WAV_OK) {
        fprintf(stderr, "create failed: %d\n", r);
        return 1;
    }
    query(WAV_IID_GET_MOVIE_DURATION, &f);
    ((WavGetU64Fn)f)(h, &duration);
    query(WAV_IID_ENABLE_TRACK, &f);
    ((WavEnableTrackFn)f)(h, 0, 1);
    query(WAV_IID_GET_FILE_NEXT_SAMPLE, &f);
    /* The end of the track and a read error both leave the loop. The exit status is 0 either way,
       so the result printed last is what tells them apart. */
    for (;;) {
        uint32_t track, size, flags;
        uint8_t *buf;
        uint64_t ts, dur;
        r = ((WavGetFileNextSampleFn)f)(h, &track, &buf, piece, &size, &ts, &dur, &flags);
        if (r != WAV_OK) {
            break;
        }
        bytes += size;
    }
    query(WAV_IID_DELETE_PARSER, &f);
    ((WavDeleteParserFn)f)(h);
    printf("duration %llu us, %llu bytes, ended with %d\n", (unsigned long long)duration,
           (unsigned long long)bytes, r);
    /* The library is unloaded only after the parser is deleted, since query and f point into it. */
    dlclose(lib);
    return 0;
}
