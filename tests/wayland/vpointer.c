/*
 * A pointer for desktop tests on a wlroots compositor (sway), which has no
 * pointer device when it runs headless. It creates a virtual pointer on the
 * default seat and plays a script given on the command line, or read from
 * standard input (see play_input):
 *
 *   vpointer WIDTH HEIGHT STEP...
 *   vpointer WIDTH HEIGHT < steps, a line at a time
 *
 * WIDTH and HEIGHT are the size of the coordinate space of the absolute
 * positions (the output's size in logical pixels). Steps:
 *
 *   move X Y        jump to (X, Y)
 *   glide X Y N     move to (X, Y) in N even steps from the current place
 *   down / up       press / release the left button
 *   wait MS         pause
 *
 * Unlike `swaymsg seat ... cursor`, motion sent while the button is held
 * reaches the client under the pointer, so drags work.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#define LEFT_BUTTON 0x110 /* BTN_LEFT */

static struct zwlr_virtual_pointer_manager_v1* manager;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

static long number(const char* text)
{
    char* end = NULL;
    long value = strtol(text, &end, 10);
    if (!text[0] || *end) {
        fprintf(stderr, "vpointer: not a number: %s\n", text);
        exit(2);
    }
    return value;
}

static struct wl_display* display;
static struct zwlr_virtual_pointer_v1* pointer;
static long width, height, x, y;

/* Plays the steps in words[0..count). Returns 0, or 2 on a bad step. */
static int play(char** words, int count)
{
    for (int i = 0; i < count; ++i) {
        const char* step = words[i];
        if (strcmp(step, "move") == 0 || strcmp(step, "glide") == 0) {
            const int glide = step[0] == 'g';
            if (i + 2 + glide >= count) {
                fprintf(stderr, "vpointer: %s needs %d numbers\n", step, 2 + glide);
                return 2;
            }
            const long tx = number(words[++i]);
            const long ty = number(words[++i]);
            const long steps = glide ? number(words[++i]) : 1;
            for (long s = 1; s <= steps; ++s) {
                const long px = x + (tx - x) * s / steps;
                const long py = y + (ty - y) * s / steps;
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)px, (uint32_t)py,
                                                        (uint32_t)width, (uint32_t)height);
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
                if (steps > 1)
                    pause_ms(15);
            }
            x = tx;
            y = ty;
        } else if (strcmp(step, "down") == 0 || strcmp(step, "up") == 0) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), LEFT_BUTTON, step[0] == 'd' ? 1 : 0);
            zwlr_virtual_pointer_v1_frame(pointer);
            wl_display_roundtrip(display);
        } else if (strcmp(step, "wait") == 0 && i + 1 < count) {
            pause_ms(number(words[++i]));
        } else {
            fprintf(stderr, "vpointer: unknown step: %s\n", step);
            return 2;
        }
    }
    return 0;
}

/* Steps from standard input, a line at a time: each line is played as soon
 * as it arrives, and "ok" is written back once it has been, so a test can
 * wait for the program under the pointer between two lines while the button
 * stays held. */
static int play_input(void)
{
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        char* words[256];
        int count = 0;
        for (char* word = strtok(line, " \t\r\n"); word && count < 256; word = strtok(NULL, " \t\r\n"))
            words[count++] = word;
        const int rc = play(words, count);
        if (rc)
            return rc;
        printf("ok\n");
        fflush(stdout);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: vpointer WIDTH HEIGHT [move X Y | glide X Y N | down | up | wait MS]...\n");
        return 2;
    }
    width = number(argv[1]);
    height = number(argv[2]);

    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "vpointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "vpointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);

    const int rc = argc > 3 ? play(argv + 3, argc - 3) : play_input();

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return rc;
}
