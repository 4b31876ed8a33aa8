/* Starts a player and watches the streams of the PulseAudio server it plays to.
 *   sound_watch first PROGRAM ARGS...
 *     prints the milliseconds from exec to the first playback stream (sink input) that plays
 *     (is not corked: a paused stream made ahead is no sound), then ends the program (SIGTERM).
 *   sound_watch whole PROGRAM ARGS...
 *     lets the program play until its last stream is gone or it ends by itself, ends it
 *     (SIGTERM) if still running, and prints "CPU_SECONDS PEAK_RSS_KB" of the program and the
 *     children it waited for (wait4's usage: user + system time, the largest resident set).
 * The subscription is made before the exec, so no stream is missed. */
#define _GNU_SOURCE
#include <pulse/pulseaudio.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int streams;      /* sink inputs seen and not yet removed */
static int first_stream; /* a sink input has been seen */
static double first_ms = -1;
static double start_ms;
static int ready;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void on_info(pa_context *c, const pa_sink_input_info *info, int eol, void *data)
{
    (void)c;
    (void)data;
    if (eol || !info)
        return;
    if (!info->corked && first_ms < 0)
        first_ms = now_ms() - start_ms;
}

static void on_event(pa_context *c, pa_subscription_event_type_t t, uint32_t idx, void *data)
{
    (void)data;
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    switch (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
    case PA_SUBSCRIPTION_EVENT_NEW:
        first_stream = 1;
        ++streams;
        pa_operation_unref(pa_context_get_sink_input_info(c, idx, on_info, NULL));
        break;
    case PA_SUBSCRIPTION_EVENT_CHANGE:
        if (first_ms < 0)
            pa_operation_unref(pa_context_get_sink_input_info(c, idx, on_info, NULL));
        break;
    case PA_SUBSCRIPTION_EVENT_REMOVE:
        if (streams > 0)
            --streams;
        break;
    default:
        break;
    }
}

static void on_subscribed(pa_context *c, int success, void *data)
{
    (void)c;
    (void)data;
    if (!success) {
        fprintf(stderr, "sound_watch: subscription refused\n");
        exit(2);
    }
    ready = 1;
}

static void on_state(pa_context *c, void *data)
{
    (void)data;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, on_event, NULL);
        pa_operation_unref(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, on_subscribed, NULL));
        break;
    case PA_CONTEXT_FAILED:
        fprintf(stderr, "sound_watch: no sound server: %s\n", pa_strerror(pa_context_errno(c)));
        exit(2);
    default:
        break;
    }
}

int main(int argc, char *argv[])
{
    if (argc < 3 || (strcmp(argv[1], "first") && strcmp(argv[1], "whole"))) {
        fprintf(stderr, "usage: sound_watch first|whole PROGRAM ARGS...\n");
        return 2;
    }
    const int whole = !strcmp(argv[1], "whole");

    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "sound_watch");
    pa_context_set_state_callback(context, on_state, NULL);
    if (pa_context_connect(context, NULL, PA_CONTEXT_NOFLAGS, NULL) < 0) {
        fprintf(stderr, "sound_watch: %s\n", pa_strerror(pa_context_errno(context)));
        return 2;
    }
    while (!ready)
        pa_mainloop_iterate(loop, 1, NULL);

    start_ms = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("sound_watch: exec");
        _exit(127);
    }

    int status = 0;
    struct rusage usage;
    int ended = 0;
    double stop_at = 0; /* when the last stream went, ms */
    for (;;) {
        pa_mainloop_prepare(loop, 20 * 1000); /* wake at least every 20 ms */
        pa_mainloop_poll(loop);
        pa_mainloop_dispatch(loop);
        if (wait4(child, &status, WNOHANG, &usage) == child) {
            ended = 1;
            break;
        }
        if (!whole && first_ms >= 0)
            break;
        if (whole && first_stream && streams == 0) {
            /* The last stream is gone: the file has played. A short grace lets a player that
             * quits at the end do so by itself. */
            if (stop_at == 0)
                stop_at = now_ms();
            else if (now_ms() - stop_at > 300)
                break;
        } else {
            stop_at = 0;
        }
        if (now_ms() - start_ms > 120000) {
            fprintf(stderr, "sound_watch: no end after 120 s\n");
            break;
        }
    }
    if (!ended) {
        kill(child, SIGTERM);
        wait4(child, &status, 0, &usage);
    }

    if (!whole) {
        if (first_ms < 0) {
            fprintf(stderr, "sound_watch: the program played nothing\n");
            return 1;
        }
        printf("%.0f\n", first_ms);
    } else {
        const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
                           + usage.ru_stime.tv_usec / 1e6;
        printf("%.2f %ld\n", cpu, usage.ru_maxrss);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return 0;
}
