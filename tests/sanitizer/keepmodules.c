/* Linked into every program of a sanitizer build (cmake/KeepModules.cmake).

   LeakSanitizer looks for leaks when the program ends. A system library that
   a program loaded as a module (a GIO or GStreamer plug-in, a Qt plug-in's
   helper) and unloaded again before then leaves its allocations' stack
   frames pointing into memory that no longer maps a file: the report names
   "<unknown module>", and no suppression can name the library. Unloading
   nothing keeps every frame symbolized, so that reports name the library and
   are suppressed by it, while leaks in the program's own code stay reported.

   The program's definition comes before the C library's (and the sanitizer
   runtime's) for every caller. Modules stay loaded until the program ends,
   which only changes when their destructors run. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
