// wavpluginparse: a GStreamer element that hosts the WAV parser plug-in as
// a media framework does. Its file table reads from the upstream element in
// pull mode (or from what it pushes, push/push_mode.h), its memory table is
// GLib's, and its buffer table lends fresh GstBuffers that upstream fills
// directly when it is a source, so no byte of audio is copied on its way
// from the file to the buffer sent (behind a transform, upstream's own
// buffer is copied into the lent one, once).
//
// This file is the element itself: its pads, its states, its properties and
// its registration.
#include <climits>
#include <cstdlib>
#include <new>

#include "element/downstream.h"
#include "element/pieces.h"
#include "element/queries.h"
#include "element/seeks.h"
#include "element/sink_pad.h"
#include "element/state.h"
#include "element/stream.h"
#include "host/host.h"
#include "media/caps.h"
#include "push/push_mode.h"

G_DEFINE_TYPE(GstWavPluginParse, gst_wav_plugin_parse, GST_TYPE_ELEMENT)

GST_DEBUG_CATEGORY(wav_debug);

namespace {

using namespace wavgst;

enum { PROP_0, PROP_PLUGIN_PATH, PROP_GRANT, PROP_UPSTREAM_PULLS, PROP_IGNORE_LENGTH, PROP_DEVICE_READING };

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(WAV_SINK_CAPS));


// Loads the plug-in the plugin-path property names, unless it is loaded.
bool loadPlugin(GstWavPluginParse *self) {
    State &s = *self->state;
    if (s.loaded && s.loadedPath == s.pluginPath) {
        return true;
    }
    if (s.pluginPath.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No WAV parser plug-in to load: plugin-path is empty."),
                          ("set plugin-path to the plug-in's file"));
        return false;
    }
    // A fresh loader for the new path; the old one closes its library.
    s.plugin.~Plugin();
    new (&s.plugin) wavplugin::Plugin;
    s.loaded = false;
    std::string error;
    if (!s.plugin.load(s.pluginPath, error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Could not load the WAV parser plug-in %s.", s.pluginPath.c_str()),
                          ("%s", error.c_str()));
        return false;
    }
    s.loaded = true;
    s.loadedPath = s.pluginPath;
    return true;
}

GstStateChangeReturn changeState(GstElement *element, GstStateChange transition) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(element);
    State &s = *self->state;
    // The properties take effect here, at the start of every stream.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !loadPlugin(self)) {
        return GST_STATE_CHANGE_FAILURE;
    }
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(gst_wav_plugin_parse_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        closeParser(self);
        dropStoredSeek(s);
        streamEnds(self);
    }
    return ret;
}

// The properties are read when a stream starts: a change while one plays
// would be reported but not used, so it is refused.
bool refusedWhilePlaying(GObject *object, const GParamSpec *param) {
    GST_OBJECT_LOCK(object);
    const bool playing = GST_STATE(object) >= GST_STATE_PAUSED || GST_STATE_NEXT(object) >= GST_STATE_PAUSED;
    GST_OBJECT_UNLOCK(object);
    if (playing) {
        g_warning("%s: %s cannot change while PAUSED or PLAYING; set it in READY or NULL", GST_OBJECT_NAME(object),
                  param->name);
    }
    return playing;
}

void setProperty(GObject *object, guint id, const GValue *value, GParamSpec *param) {
    State &s = *GST_WAV_PLUGIN_PARSE(object)->state;
    switch (id) {
    case PROP_PLUGIN_PATH: {
        if (refusedWhilePlaying(object, param)) {
            return;
        }
        const gchar *path = g_value_get_string(value);
        s.pluginPath = path != nullptr ? path : "";
        break;
    }
    case PROP_GRANT:
        if (refusedWhilePlaying(object, param)) {
            return;
        }
        s.grant = g_value_get_uint(value);
        break;
    case PROP_IGNORE_LENGTH:
        if (refusedWhilePlaying(object, param)) {
            return;
        }
        s.ignoreLength = g_value_get_boolean(value);
        break;
    case PROP_DEVICE_READING:
        if (refusedWhilePlaying(object, param)) {
            return;
        }
        s.deviceReading = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void getProperty(GObject *object, guint id, GValue *value, GParamSpec *param) {
    State &s = *GST_WAV_PLUGIN_PARSE(object)->state;
    switch (id) {
    case PROP_PLUGIN_PATH:
        g_value_set_string(value, s.pluginPath.c_str());
        break;
    case PROP_GRANT:
        g_value_set_uint(value, s.grant);
        break;
    case PROP_UPSTREAM_PULLS:
        g_value_set_uint64(value, s.host.pulls);
        break;
    case PROP_IGNORE_LENGTH:
        g_value_set_boolean(value, s.ignoreLength);
        break;
    case PROP_DEVICE_READING:
        g_value_set_boolean(value, s.deviceReading);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void finalize(GObject *object) {
    GstWavPluginParse *self = GST_WAV_PLUGIN_PARSE(object);
    closeParser(self);
    dropStoredSeek(*self->state);
    dropHeldEvents(*self->state);
    // Push mode ends with the pad's deactivation, unless the element was
    // disposed of while it streamed.
    delete self->state->push;
    delete self->state;
    G_OBJECT_CLASS(gst_wav_plugin_parse_parent_class)->finalize(object);
}

int anchor;  // its address names this module, to find the plug-in beside it

// Names another plug-in than the default for every element of the process.
constexpr const char *kPluginVariable = "WAV_PARSER_PLUGIN";

// The path with its symbolic links resolved ("/lib" is "/usr/lib" on a
// merged /usr), or "" where it does not exist.
std::string resolved(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? real : "";
}

// The plug-in the element loads unless plugin-path says otherwise: the one
// WAV_PARSER_PLUGIN names; for the element where its build installs it, the
// path that build installs the plug-in to; for a build tree, or a tree
// unpacked anywhere else, the plug-in beside the element or one level up.
std::string defaultPluginPath() {
    const gchar *chosen = g_getenv(kPluginVariable);
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    const std::string dir = wavplugin::moduleDir(&anchor);
    const std::string here = resolved(dir);
    if (!here.empty() && here == resolved(WAV_ELEMENT_INSTALL_DIR)) {
        return WAV_PLUGIN_INSTALL_PATH;
    }
    const std::string found = wavplugin::findPlugin(dir, "..");
    const std::string real = resolved(found);
    return real.empty() ? found : real;
}

}  // namespace

static void gst_wav_plugin_parse_class_init(GstWavPluginParseClass *klass) {
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    const std::string plugin = defaultPluginPath();
    g_object_class_install_property(
        object, PROP_PLUGIN_PATH,
        g_param_spec_string("plugin-path", "Plug-in path", "The WAV parser plug-in to load", plugin.c_str(),
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_GRANT,
        g_param_spec_uint("grant", "Grant", "Bytes of each buffer lent to the plug-in for a piece",
                          WAV_SAMPLE_READ_SIZE, G_MAXINT32, kDefaultGrant,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_IGNORE_LENGTH,
        g_param_spec_boolean("ignore-length", "Ignore length",
                             "Take the audio to the end of the stream, whatever the data chunk's size says", FALSE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_DEVICE_READING,
        g_param_spec_boolean(
            "device-reading", "Device reading",
            "Hand the plug-in the stream as it is, to hear what a device with the plug-in plays: its byte scan may "
            "then take the text of a tag or a cue point for the fmt or data chunk, and it refuses RF64, placeholder "
            "sizes and PCM widths other than 8, 16, 24 and 32 bits. Off: the plug-in reads the file's real chunks",
            FALSE,
            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_UPSTREAM_PULLS,
        g_param_spec_uint64("upstream-pulls", "Upstream pulls", "Ranges pulled from upstream so far", 0,
                            G_MAXUINT64, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    element->change_state = changeState;
    element->send_event = sendEvent;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    // Whatever GStreamer's RIFF library makes of a fmt chunk, as wavparse's.
    GstCaps *srcCaps = sourceTemplateCaps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps));
    gst_caps_unref(srcCaps);
    gst_element_class_set_static_metadata(element, "WAV parser plug-in host", "Codec/Demuxer/Audio",
                                          "Parses WAV streams with the WAV parser plug-in, loaded at run time",
                                          "wav-parser developers");
}

static void gst_wav_plugin_parse_init(GstWavPluginParse *self) {
    self->state = new State;
    State &s = *self->state;
    s.pluginPath = defaultPluginPath();
    newSegment(s, GST_CLOCK_TIME_NONE);
    s.sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    initHost(s.host, s.sinkpad);
    setSinkPadFunctions(s.sinkpad);
    gst_element_add_pad(GST_ELEMENT(self), s.sinkpad);
    s.srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src"), "src");
    gst_pad_set_event_function(s.srcpad, srcEvent);
    gst_pad_set_query_function(s.srcpad, srcQuery);
    gst_pad_use_fixed_caps(s.srcpad);
    gst_element_add_pad(GST_ELEMENT(self), s.srcpad);
}

static gboolean pluginInit(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(wav_debug, "wavpluginparse", 0, "WAV parser plug-in host");
    // The registry looks again at the element when the plug-in it loads is
    // replaced, or another is named.
    gst_plugin_add_dependency_simple(plugin, kPluginVariable, WAV_PLUGIN_INSTALL_DIR, WAV_PLUGIN_FILE,
                                     GST_PLUGIN_DEPENDENCY_FLAG_NONE);
    // Low, so it never displaces GStreamer's own wavparse by accident.
    return gst_element_register(plugin, "wavpluginparse", GST_RANK_MARGINAL, GST_TYPE_WAV_PLUGIN_PARSE);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, wavplugin,
                  "Hosts the WAV parser plug-in in GStreamer", pluginInit, WAV_PACKAGE_VERSION, "Proprietary",
                  "wav-parser", "https://wav-parser.org")
