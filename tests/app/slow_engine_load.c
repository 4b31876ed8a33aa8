/* Preloaded into the real program by tests that act while the engine loads: the engine
   module's dlopen waits SAISEI_TEST_ENGINE_LOAD_MS milliseconds first (the window is up and
   waiting for it meanwhile), as on a machine whose disk is busy. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

void *dlopen(const char *file, int mode)
{
    static void *(*real)(const char *, int);
    if (!real)
        real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    const char *wait = getenv("SAISEI_TEST_ENGINE_LOAD_MS");
    if (file && wait && strstr(file, "saisei-engine")) {
        const long ms = atol(wait);
        struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&delay, NULL);
    }
    return real(file, mode);
}
