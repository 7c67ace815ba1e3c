/* Plays FILE through "SOURCE ! PARSER ! fakesink" to the end, then prints
 * the text ranges of the modules that hold the parser's own code, one
 * "lo hi name" line each (hex addresses), for bench/gst-count.sh to count
 * the instructions run inside them in its exec trace. SOURCE is filesrc
 * (pull mode) unless given, e.g. pushfilesrc (push mode); a PARSER of none
 * plays "SOURCE ! fakesink".
 * Usage: play_count PARSER FILE [SOURCE] */
#define _GNU_SOURCE
#include <gst/gst.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

static int print_text(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    (void)data;
    static const char *const own[] = {"libgstwavplugin.so", "lib_wav_parser_arm11_elinux", "libgstwavparse.so"};
    const char *slash = strrchr(info->dlpi_name, '/');
    const char *base = slash != NULL ? slash + 1 : info->dlpi_name;
    for (size_t i = 0; i < sizeof own / sizeof own[0]; ++i) {
        if (strncmp(base, own[i], strlen(own[i])) != 0) {
            continue;
        }
        for (int p = 0; p < info->dlpi_phnum; ++p) {
            const ElfW(Phdr) *ph = &info->dlpi_phdr[p];
            if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X) != 0) {
                const unsigned long lo = (unsigned long)(info->dlpi_addr + ph->p_vaddr);
                printf("0x%lx 0x%lx %s\n", lo, lo + (unsigned long)ph->p_memsz, base);
            }
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: play_count PARSER FILE [SOURCE]\n");
        return 2;
    }
    gst_init(NULL, NULL);
    const char *source = argc == 4 ? argv[3] : "filesrc";
    /* "none": upstream alone, what a parser adds to is the rest. */
    gchar *description = strcmp(argv[1], "none") == 0
                             ? g_strdup_printf("%s location=\"%s\" ! fakesink", source, argv[2])
                             : g_strdup_printf("%s location=\"%s\" ! %s ! fakesink", source, argv[2], argv[1]);
    GError *error = NULL;
    GstElement *pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == NULL) {
        fprintf(stderr, "play_count: %s\n", error != NULL ? error->message : "no pipeline");
        return 1;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                               (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const int failed = GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
    if (failed) {
        GError *e = NULL;
        gst_message_parse_error(m, &e, NULL);
        fprintf(stderr, "play_count: %s\n", e->message);
        g_clear_error(&e);
    }
    gst_message_unref(m);
    /* Before the teardown, which may unload the plug-in. */
    dl_iterate_phdr(print_text, NULL);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return failed;
}
