/*
 * Wraps GLib's g_try_ allocators in a callback table, so that running out of memory comes back as
 * null instead of aborting the process.
 */
#include "host/memory.h"

#include <glib.h>

namespace wavgst {

namespace {

void *cbAllocZeroed(uint32_t count, uint32_t size) { return g_try_malloc0_n(count, size); }
void *cbAlloc(uint32_t size) { return g_try_malloc(size); }
void cbFree(void *p) { g_free(p); }

}  // namespace

HostMemoryServices memoryTable() { return HostMemoryServices{cbAllocZeroed, cbAlloc, cbFree, nullptr}; }

}  // namespace wavgst
