/* Preloaded into the test processes of the sanitizer run (scripts/run-tests.sh --sanitize):
   no shared object is ever unloaded. Mesa's driver, for one, is unloaded when the last GL
   display closes, and the state it keeps for the whole process then looks leaked, with no
   name the leak checker could match. Kept loaded, that state stays reachable and any real
   leak inside a library is reported with the library's name. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
