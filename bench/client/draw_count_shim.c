/*
 * Counts the video frames a GTK viewer draws, for the viewers' benchmark.
 * Loaded with LD_PRELOAD into aravis's arv-viewer: its video sink (gtksink)
 * wraps the frame it draws in a cairo image surface of the stream's size on
 * every draw of its widget, so a surface of that size over another buffer
 * than the draw before is one new frame on the screen. A redraw of the same
 * frame (an expose) is not counted. The count goes to a file, rewritten in
 * place, that the benchmark reads while the viewer runs.
 *
 *   OVRA_DRAW_COUNT_FILE=path OVRA_DRAW_COUNT_SIZE=1280x1024 LD_PRELOAD=...
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef void* (*create_fn)(unsigned char*, int, int, int, int);

static create_fn real_create;
static int count_fd = -2;
static int want_width, want_height;
static const unsigned char* last_data;
static unsigned long long frames, draws;

static void count_open(void)
{
    const char* path = getenv("OVRA_DRAW_COUNT_FILE");
    const char* size = getenv("OVRA_DRAW_COUNT_SIZE");

    count_fd = -1;
    if (!path || !size || sscanf(size, "%dx%d", &want_width, &want_height) != 2)
        return;
    count_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void* cairo_image_surface_create_for_data(unsigned char* data, int format, int width, int height, int stride)
{
    char line[64];
    int n;

    if (!real_create)
        real_create = (create_fn)dlsym(RTLD_NEXT, "cairo_image_surface_create_for_data");
    if (count_fd == -2)
        count_open();
    if (count_fd >= 0 && width == want_width && height == want_height) {
        ++draws;
        if (data != last_data)
            ++frames;
        last_data = data;
        n = snprintf(line, sizeof(line), "%20llu %20llu\n", frames, draws);
        if (n > 0 && pwrite(count_fd, line, (size_t)n, 0) != n)
            count_fd = -1;
    }
    return real_create ? real_create(data, format, width, height, stride) : NULL;
}
