/* Time from exec to the first top-level window mapped on the display, in milliseconds.
 *   startup_map [--exit | --ready NAME] PROGRAM ARGS...
 * Watches the root window for MapNotify before starting the program, so no map is missed, and
 * ends the program (SIGTERM) once its window is up. With --exit it waits for the program to
 * end on its own instead (a start that hands its files over maps no window) and prints the
 * time to its exit, or "nomap" when a window was mapped meanwhile. With --ready it also waits
 * until NAME has an owner on the session bus (a program that offers a service once it is
 * fully set up) and prints both times: "MAP READY". */
#define _POSIX_C_SOURCE 200809L
#include <dbus/dbus.h>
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

/* Subscribes to the owner changes of name on the session bus. */
static DBusConnection *watch_name(const char *name)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        fprintf(stderr, "startup_map: no session bus: %s\n", error.message);
        exit(2);
    }
    char rule[512];
    snprintf(rule, sizeof rule,
             "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
             "member='NameOwnerChanged',arg0='%s'", name);
    dbus_bus_add_match(bus, rule, &error); /* blocks until the bus has the rule */
    if (dbus_error_is_set(&error)) {
        fprintf(stderr, "startup_map: %s\n", error.message);
        exit(2);
    }
    return bus;
}

/* True once a queued message says the name got an owner. */
static int name_owned(DBusConnection *bus)
{
    int owned = 0;
    dbus_connection_read_write(bus, 0);
    DBusMessage *message;
    while ((message = dbus_connection_pop_message(bus))) {
        const char *name = NULL, *old_owner = NULL, *new_owner = NULL;
        if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")
            && dbus_message_get_args(message, NULL, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                     &old_owner, DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID)
            && new_owner[0])
            owned = 1;
        dbus_message_unref(message);
    }
    return owned;
}

int main(int argc, char **argv)
{
    int wait_exit = 0;
    const char *ready_name = NULL;
    char **command = argv + 1;
    if (*command && strcmp(*command, "--exit") == 0) {
        wait_exit = 1;
        ++command;
    } else if (*command && strcmp(*command, "--ready") == 0 && command[1]) {
        ready_name = command[1];
        command += 2;
    }
    if (!*command) {
        fprintf(stderr, "usage: startup_map [--exit | --ready NAME] PROGRAM ARGS...\n");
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
    DBusConnection *bus = ready_name ? watch_name(ready_name) : NULL;

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    const int fd = xcb_get_file_descriptor(c);
    double mapped_at = -1, ready_at = -1;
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
        while (mapped_at < 0 && (event = xcb_poll_for_event(c))) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY
                && !((xcb_map_notify_event_t *)event)->override_redirect)
                mapped_at = now_ms() - start;
            free(event);
        }
        if (bus && ready_at < 0 && name_owned(bus))
            ready_at = now_ms() - start;
        if (mapped_at >= 0 && (!bus || ready_at >= 0)) {
            if (wait_exit)
                printf("nomap\n");
            else if (bus)
                printf("%.1f %.1f\n", mapped_at, ready_at);
            else
                printf("%.1f\n", mapped_at);
            kill(child, SIGTERM);
            waitpid(child, NULL, 0);
            return wait_exit ? 1 : 0;
        }
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        int top = fd;
        int bus_fd = -1;
        if (bus && ready_at < 0 && dbus_connection_get_unix_fd(bus, &bus_fd)) {
            FD_SET(bus_fd, &read);
            if (bus_fd > top)
                top = bus_fd;
        }
        struct timeval tick = {0, 1000};
        select(top + 1, &read, NULL, NULL, &tick);
    }
}
