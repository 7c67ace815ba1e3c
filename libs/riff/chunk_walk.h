// The hosts' own reading of a file: its container, recognised by its
// signature, and for RIFF/WAVE the chunk list, walked by the chunk sizes.
// This is how the file is built, to set beside how the plug-in's byte scan
// reads it (wavprobe --check) and to find what the plug-in does not read
// (the GStreamer element's tags and markers).
//
// The walk runs in memory independent of the number of chunks: it keeps the
// chunks a reader looks for, a fixed number of the others, and counts the
// rest.
#ifndef RIFF_CHUNK_WALK_H
#define RIFF_CHUNK_WALK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace riff {

// Random access to the bytes being walked.
class Reader {
public:
    // Up to n bytes from offset; fewer only at the end; -1 on an error.
    virtual int64_t readAt(uint64_t offset, void *dst, size_t n) = 0;
    virtual uint64_t size() const = 0;

protected:
    ~Reader() = default;
};

enum class Container { Unknown, RiffWave, Rifx, Rf64, Wave64, Aiff };

// "RIFF/WAVE", "RF64", ...
const char *containerName(Container c);

// Chunks kept whatever their number, up to this many of each id: "fmt ",
// "data", "LIST", "bext", "cue ", "smpl", "id3 ", "ID3 ".
constexpr size_t kKeepEachKnown = 4096;
// Chunks of any other id kept, in file order, before the walk only counts them.
constexpr size_t kKeepOthers = 256;

struct WalkChunk {
    std::string id;        // printable: other bytes as '?'
    uint64_t offset = 0;   // of the chunk header
    uint64_t size = 0;     // the size field
    bool truncated = false;  // the file ends inside it
    uint64_t payload() const { return offset + 8; }
    uint64_t end() const { return payload() + size + (size & 1); }
};

// The fmt chunk's fields, as far as the chunk holds them.
struct WalkFormat {
    uint32_t chunkSize = 0;
    bool fields = false;  // the 16 bytes of fields are inside the chunk
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    bool hasExtensionSize = false;
    uint16_t extensionSize = 0;
    // Extensible, with the extension inside the chunk: the first 32-bit word
    // of the sub-format identifier, and its tag when the word is at most
    // 0xFFFE (a registered tag; larger words are other GUIDs).
    bool hasSubFormatWord = false;
    uint32_t subFormatWord = 0;
    bool hasSubFormat = false;
    uint16_t subFormat = 0;
    // ADPCM: after the extension size, or the extension's first word in the
    // extensible form.
    bool hasSamplesPerBlock = false;
    uint16_t samplesPerBlock = 0;
    // The tag after the extensible form's sub-format is resolved.
    uint16_t codingTag() const { return tag == 0xFFFE && hasSubFormat ? subFormat : tag; }
};

struct Walk {
    Container container = Container::Unknown;
    uint64_t start = 0;  // where the container begins: bytes before it are a prefix
    bool id3 = false;    // the prefix is an ID3v2 tag
    uint64_t id3Size = 0;
    // The tag's size runs past the RIFF/WAVE header, which was found inside
    // what the tag claims.
    bool id3Overrun = false;
    uint32_t riffSize = 0;
    // RIFF/WAVE: the top-level chunks kept, in file order (see kKeepEachKnown,
    // kKeepOthers); the last chunk walked is always kept.
    std::vector<WalkChunk> chunks;
    uint64_t chunksSeen = 0;     // every chunk header walked
    uint64_t chunksLeftOut = 0;  // seen and not kept
    int fmt = -1;           // index of the first fmt chunk
    int data = -1;          // index of the first data chunk
    int dataAfterFmt = -1;  // index of the first data chunk after the first fmt chunk
    // The walk stopped at a data chunk whose size (0 or 0xFFFFFFFF) is a
    // streaming writer's placeholder: the rest of the file is its audio.
    bool placeholder = false;
    // The chunk list stops making sense at lostAt: a header of bytes that are
    // no chunk identifier, or a chunk (not data) that runs past the end of
    // the file. lostReason says which, in words.
    bool lost = false;
    uint64_t lostAt = 0;
    std::string lostReason;
    WalkFormat format;
    // RF64/BW64 walked (WalkOptions::rf64): the sizes of its "ds64" chunk,
    // which the data chunk's size of 0xFFFFFFFF stands for.
    bool ds64 = false;
    uint64_t ds64RiffSize = 0, ds64DataSize = 0;
};

struct WalkOptions {
    // Every chunk whose header or payload holds one of these offsets (those
    // a finding names) is kept, whatever the caps.
    std::vector<uint64_t> keep;
    // RF64 and BW64 are walked as RIFF/WAVE, their data size from "ds64".
    bool rf64 = false;
    // The walk ends at the first data chunk after the fmt chunk: what a
    // reader of the header needs, without reading on past the audio.
    bool stopAtAudio = false;
    // Bytes read at once for the chunk headers: small enough that a reader
    // with a read-ahead of its own (the GStreamer element's pulls) serves
    // them from what it already holds. A source whose bytes arrive as they
    // are read (a stream pushed) asks for no more than a header.
    size_t headerBlock = 4 * 1024;
};

Walk walkChunks(Reader &source);

// The same, also keeping every chunk whose header or payload holds one of
// `keep` (offsets a finding names), whatever the caps.
Walk walkChunks(Reader &source, const std::vector<uint64_t> &keep);

Walk walkChunks(Reader &source, const WalkOptions &options);

// Where the audio of a data chunk with a placeholder size (0 with bytes
// after it, 0xFFFFFFFF) ends: at the first chunk in the last `tail` bytes
// of the source from which whole chunks of the ids writers put after the
// audio run exactly to its end; else at the end.
constexpr uint64_t kTailSearch = 1 << 20;
uint64_t placeholderAudioEnd(Reader &source, uint64_t payload, uint64_t tail = kTailSearch);

// The 16 bytes of fmt fields (tag to bits per sample) into `f`.
void decodeFmtFields(const uint8_t *fields, WalkFormat &f);

// "IEEE float", "GSM 6.10" ...; empty when the tag is not known here.
std::string formatTagName(uint16_t tag);

// A chunk id as messages show it, in double quotes: "data".
std::string quoted(const std::string &id);

}  // namespace riff

#endif
