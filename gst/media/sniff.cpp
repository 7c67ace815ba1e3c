#include "media/sniff.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "le.h"

namespace wavgst {

namespace {

// Where a DTS frame or a burst's preamble (of audio, or of the pause
// bursts before it) must begin to be found: a DTS CD's first frame, and a
// stream of bursts, start at the data's start. Most PCM is let go after a
// look at these bytes alone.
constexpr size_t kLookBytes = 1024;
// What a candidate is checked in: two bursts of IEC 61937's longest DTS
// period (2 048 frames of 4 bytes) and their preambles, and many DTS CD
// frames.
constexpr size_t kSniffBytes = 2 * 8192 + 16;
// A burst's preamble: Pa and Pb, the sync words; Pc, the data type in its
// low 5 bits; Pd, the payload's length.
constexpr guint16 kPa = 0xF872, kPb = 0x4E1F;
constexpr guint8 kDtsSync16Le[4] = {0xFE, 0x7F, 0x01, 0x80};

// DTS's core header, from a frame in 16-bit little-endian words: its rate
// (SFREQ) and channels (AMODE, and the LFE flag). False for a header no
// decoder plays.
bool dtsCore(const guint8 *le, gint &rate, gint &channels) {
    guint8 b[12];
    for (size_t i = 0; i < sizeof b; i += 2) {
        b[i] = le[i + 1];
        b[i + 1] = le[i];
    }
    // Bits after the sync word: FTYPE 1, SHORT 5, CPF 1, NBLKS 7, FSIZE 14,
    // AMODE 6, SFREQ 4, RATE 5, then 5 flags, EXT_AUDIO_ID 3, EXT_AUDIO 1,
    // ASPF 1, LFF 2.
    const guint64 h = static_cast<guint64>(b[4]) << 56 | static_cast<guint64>(b[5]) << 48 |
                      static_cast<guint64>(b[6]) << 40 | static_cast<guint64>(b[7]) << 32 |
                      static_cast<guint64>(b[8]) << 24 | static_cast<guint64>(b[9]) << 16 |
                      static_cast<guint64>(b[10]) << 8 | b[11];
    // A field of `bits` that starts `at` bits after the sync word.
    const auto field = [h](guint at, guint bits) { return static_cast<guint>(h >> (64 - at - bits) & ((1u << bits) - 1)); };
    const guint amode = field(28, 6), sfreq = field(34, 4), lff = field(53, 2);
    static const gint kRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
    static const gint kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
    if (amode >= 16 || kRates[sfreq] == 0) {
        return false;
    }
    rate = kRates[sfreq];
    channels = kChannels[amode] + (lff != 0 ? 1 : 0);
    return true;
}

// A sync word to look for, and which of its bytes memchr jumps to: one
// that audio seldom holds (not 0x00 or 0xFF, the high bytes of quiet
// samples), so the scan stops rarely.
struct Sync {
    guint8 bytes[4];
    size_t key;
};

// The offset of the first `sync` at or after `from`, or a.size().
size_t find(const std::vector<guint8> &a, size_t from, const Sync &sync) {
    while (from + 4 <= a.size()) {
        const void *hit = memchr(a.data() + from + sync.key, sync.bytes[sync.key], a.size() - 3 - from);
        if (hit == nullptr) {
            break;
        }
        const size_t at = static_cast<size_t>(static_cast<const guint8 *>(hit) - a.data()) - sync.key;
        if (memcmp(a.data() + at, sync.bytes, 4) == 0) {
            return at;
        }
        from = at + 1;
    }
    return a.size();
}

// A burst's preamble: Pa and Pb, little-endian.
const Sync kPreamble = {{kPa & 0xFF, kPa >> 8, kPb & 0xFF, kPb >> 8}, 1};

// Whether the bytes hold a DTS sync word in any of the four forms a DTS CD
// carries, or a burst's sync words: the rest is read and the typefinder,
// which parses a header at every offset, runs only then. Three scans, each
// jumping to a byte that two of the forms share (the preamble alone has
// its own).
bool mayHoldDts(const guint8 *data, size_t size) {
    static const Sync kForms[5] = {
        {{0x7F, 0xFE, 0x80, 0x01}, 2},  // 16-bit words, big-endian
        {{0xFE, 0x7F, 0x01, 0x80}, 3},  // 16-bit words, little-endian
        {{0x1F, 0xFF, 0xE8, 0x00}, 2},  // 14-bit words, big-endian
        {{0xFF, 0x1F, 0x00, 0xE8}, 3},  // 14-bit words, little-endian
        kPreamble,
    };
    static const struct {
        const Sync *first, *second;  // the same byte at their keys
    } kScans[3] = {{&kForms[0], &kForms[1]}, {&kForms[2], &kForms[3]}, {&kForms[4], nullptr}};
    for (const auto &scan : kScans) {
        const guint8 key = scan.first->bytes[scan.first->key];
        for (const guint8 *p = data, *end = data + size; p < end;) {
            const auto *hit = static_cast<const guint8 *>(memchr(p, key, static_cast<size_t>(end - p)));
            if (hit == nullptr) {
                break;
            }
            const size_t at = static_cast<size_t>(hit - data);
            for (const Sync *form : {scan.first, scan.second}) {
                if (form != nullptr && at >= form->key && at - form->key + 4 <= size &&
                    memcmp(data + at - form->key, form->bytes, 4) == 0) {
                    return true;
                }
            }
            p = hit + 1;
        }
    }
    return false;
}

// IEC 61937's data types the element reads: AC-3 (1536 frames a burst)
// and DTS types I to III (512, 1 024 and 2 048).
constexpr guint kTypeAc3 = 1, kTypeDtsI = 11, kTypeDtsIII = 13;
const guint8 kAc3Sync16Le[2] = {0x77, 0x0B};

// The period in bytes of a burst of `type` in 16-bit stereo, 0 for a type
// the element does not read.
size_t periodOf(guint type) {
    if (type == kTypeAc3) {
        return 1536 * 4;
    }
    return type >= kTypeDtsI && type <= kTypeDtsIII ? (size_t{512} << (type - kTypeDtsI)) * 4 : 0;
}

// The first burst of audio in IEC 61937 bursts (null and pause bursts
// before it skipped): a preamble whose payload starts with its coding's
// sync word, and the next burst's preamble one period later, so PCM that
// happens to hold the two sync words once is not taken for it. Its offset
// and data type; false when there is none.
bool firstBurst(const std::vector<guint8> &a, size_t &at, guint &type) {
    for (size_t i = find(a, 0, kPreamble); i + 8 + 12 <= a.size(); i = find(a, i + 1, kPreamble)) {
        if (i % 2 != 0) {
            continue;  // a burst's words are the samples'
        }
        const guint t = riff::le16(a.data() + i + 4) & 0x1F;
        if (t == 0 || t == 3) {
            continue;  // a null or pause burst before the audio
        }
        const size_t period = periodOf(t);
        const guint8 *payload = a.data() + i + 8;
        const bool synced = t == kTypeAc3 ? memcmp(payload, kAc3Sync16Le, 2) == 0 : memcmp(payload, kDtsSync16Le, 4) == 0;
        if (period == 0 || !synced || i + period + 8 > a.size() || riff::le16(a.data() + i + period) != kPa ||
            riff::le16(a.data() + i + period + 2) != kPb || (riff::le16(a.data() + i + period + 4) & 0x1F) != t) {
            return false;
        }
        at = i;
        type = t;
        return true;
    }
    return false;
}

// GStreamer's typefinder for DTS over the bytes in hand, called directly
// (gst_type_find_helper_for_data_with_caps finds no typefinder after its
// first call in GStreamer 1.22.0): its caps when it is at least likely.
struct Probe {
    const std::vector<guint8> *bytes;
    guint probability = GST_TYPE_FIND_NONE;
    GstCaps *caps = nullptr;
};

// The registry's typefinder for DTS, looked up once; null when GStreamer
// has none.
GstTypeFindFactory *dtsTypefinder() {
    static GstTypeFindFactory *const dts = [] {
        GstTypeFindFactory *found = nullptr;
        GList *factories = gst_type_find_factory_get_list();
        for (GList *l = factories; l != nullptr && found == nullptr; l = l->next) {
            GstTypeFindFactory *f = GST_TYPE_FIND_FACTORY(l->data);
            GstCaps *caps = gst_type_find_factory_get_caps(f);
            if (caps != nullptr && !gst_caps_is_empty(caps) &&
                gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-dts")) {
                found = GST_TYPE_FIND_FACTORY(gst_object_ref(f));
            }
        }
        gst_plugin_feature_list_free(factories);
        return found;
    }();
    return dts;
}

GstCaps *typefindDts(const std::vector<guint8> &a) {
    Probe probe{&a};
    GstTypeFind find{};
    find.data = &probe;
    find.peek = [](gpointer data, gint64 offset, guint size) -> const guint8 * {
        const std::vector<guint8> &b = *static_cast<Probe *>(data)->bytes;
        if (offset < 0) {
            offset += static_cast<gint64>(b.size());
        }
        if (offset < 0 || static_cast<guint64>(offset) + size > b.size()) {
            return nullptr;
        }
        return b.data() + offset;
    };
    find.suggest = [](gpointer data, guint probability, GstCaps *caps) {
        auto *p = static_cast<Probe *>(data);
        if (probability > p->probability) {
            p->probability = probability;
            gst_caps_replace(&p->caps, caps);
        }
    };
    find.get_length = [](gpointer data) -> guint64 { return static_cast<Probe *>(data)->bytes->size(); };
    if (GstTypeFindFactory *f = dtsTypefinder()) {
        gst_type_find_factory_call_function(f, &find);
    }
    if (probe.caps != nullptr && probe.probability < GST_TYPE_FIND_LIKELY) {
        gst_caps_replace(&probe.caps, nullptr);
    }
    return probe.caps;
}

}  // namespace

bool mayHideCompressed(const GstCaps *caps) {
    const GstStructure *st = gst_caps_get_structure(caps, 0);
    gint channels = 0;
    return gst_structure_has_name(st, "audio/x-raw") && g_strcmp0(gst_structure_get_string(st, "format"), "S16LE") == 0 &&
           gst_structure_get_int(st, "channels", &channels) && channels == 2;
}

Sniffed sniffCompressed(GstElement *element, riff::Reader &source, guint64 dataStart) {
    Sniffed found;
    // A look at the first bytes, then the rest for a candidate.
    guint8 look[kLookBytes + 3];
    const int64_t seen = source.readAt(dataStart, look, sizeof look);
    if (seen <= 0 || !mayHoldDts(look, static_cast<size_t>(seen))) {
        return found;
    }
    std::vector<guint8> a(kSniffBytes);
    const int64_t got = source.readAt(dataStart, a.data(), a.size());
    a.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    size_t at = 0;
    guint type = 0;
    gint rate = 0, channels = 0;
    if (firstBurst(a, at, type) && type == kTypeAc3 && at % periodOf(type) == 0) {
        // Its bursts lie a period apart from the data's start.
        found.caps = gst_caps_new_empty_simple("audio/x-ac3");
        found.burstBytes = static_cast<guint32>(periodOf(type));
        GST_INFO_OBJECT(element, "AC-3 in IEC 61937 bursts in a stream marked PCM: its frames are handed out");
    } else if (type != kTypeAc3 && type != 0 && dtsCore(a.data() + at + 8, rate, channels)) {
        found.caps = gst_caps_new_simple("audio/x-dts", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels,
                                         "depth", G_TYPE_INT, 16, "endianness", G_TYPE_INT, G_LITTLE_ENDIAN, "framed",
                                         G_TYPE_BOOLEAN, FALSE, nullptr);
        GST_INFO_OBJECT(element, "DTS in IEC 61937 bursts in a stream marked PCM: %" GST_PTR_FORMAT,
                        static_cast<void *>(found.caps));
    } else if ((found.caps = typefindDts(a)) != nullptr) {
        // A DTS CD's words: GStreamer's DTS typefinder alone, as wavparse
        // asks of all of them, taken only when it is sure.
        GST_INFO_OBJECT(element, "DTS in a stream marked PCM: %" GST_PTR_FORMAT, static_cast<void *>(found.caps));
    }
    return found;
}

}  // namespace wavgst
