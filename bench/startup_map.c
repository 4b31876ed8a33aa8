/* Time from exec to the first top-level window mapped on the display, in milliseconds.
 *   startup_map [--exit] PROGRAM ARGS...
 * Watches the root window for MapNotify before starting the program, so no map is missed, and
 * ends the program (SIGTERM) once its window is up. With --exit it waits for the program to
 * end on its own instead (a start that hands its files over maps no window) and prints the
 * time to its exit, or "nomap" when a window was mapped meanwhile. */
#define _POSIX_C_SOURCE 200809L
#include <xcb/xcb.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    int wait_exit = argc > 1 && strcmp(argv[1], "--exit") == 0;
    char **command = argv + 1 + wait_exit;
    if (!*command) {
        fprintf(stderr, "usage: startup_map [--exit] PROGRAM ARGS...\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "startup_map: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL); /* the mask is in place */

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            if (wait_exit && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                printf("%.1f\n", now_ms() - start);
                return 0;
            }
            fprintf(stderr, "startup_map: %s ended before mapping a window\n", command[0]);
            return 1;
        }
        xcb_generic_event_t *event;
        while ((event = xcb_poll_for_event(c))) {
            const int mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                               && !((xcb_map_notify_event_t *)event)->override_redirect;
            free(event);
            if (mapped) {
                const double took = now_ms() - start;
                if (wait_exit)
                    printf("nomap\n");
                else
                    printf("%.1f\n", took);
                kill(child, SIGTERM);
                waitpid(child, NULL, 0);
                return wait_exit ? 1 : 0;
            }
        }
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        struct timeval tick = {0, 1000};
        select(fd + 1, &read, NULL, NULL, &tick);
    }
}
