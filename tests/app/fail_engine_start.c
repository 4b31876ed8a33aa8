/* Preloaded into the real program by the exit-code test: the playback engine cannot be
   created, so building the main window fails. */
#include <stddef.h>

void *mpv_create(void)
{
    return NULL;
}
