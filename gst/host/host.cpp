/*
 * Keeps the Host's flags and blocks in step with the parser's life: beginCreation, then
 * endCreation with the result, then endParsing once the parser is destroyed.
 */
#include "host/host.h"

#include "host/lent_buffer.h"
#include "host/memory.h"
#include "host/pull_file.h"

namespace wavgst {

void initHost(Host &h, GstPad *sinkpad) {
    h.sinkpad = sinkpad;
    h.files = pullFileTable();
    h.memory = memoryTable();
    h.buffers = lentBufferTable();
}

void beginCreation(Host &h, bool ignoreLength) {
    h.pullFlow = GST_FLOW_OK;
    h.header.begin();
    h.lastRead.clear();
    h.ignoreLength = ignoreLength;
    h.creating = true;
}

void endCreation(Host &h, bool created) {
    h.creating = false;
    h.header.end();
    // After a success the block stays, for announceParser's chunk reads, and is dropped there.
    if (!created) {
        dropBlock(h.walkBlock);
    }
    h.parsing = created;
}

void endParsing(Host &h) {
    h.parsing = false;
    dropAhead(h);
}

void clearPullFlow(Host &h) { h.pullFlow = GST_FLOW_OK; }

}  // namespace wavgst
