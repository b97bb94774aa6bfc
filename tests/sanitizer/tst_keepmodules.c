/* Loads and unloads a module that keeps an allocation in its data, then ends:
   in a sanitizer build the module stays mapped, so LeakSanitizer finds that
   allocation reachable instead of a leak from "<unknown module>". With
   "--leak" it also leaks in its own code, which must still be reported. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((noinline)) static void leakOnPurpose(void)
{
    char* lost = malloc(96);
    memset(lost, 1, 96);
    __asm__ volatile("" : : "r"(lost) : "memory");
}

int main(int argc, char* argv[])
{
    if (argc < 2) {
        fputs("usage: tst_keepmodules MODULE [--leak]\n", stderr);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    if (dlclose(module) != 0)
        return 2;
    if (argc > 2 && strcmp(argv[2], "--leak") == 0)
        leakOnPurpose();
    return 0;
}
