/* Stands in for a system module that keeps an allocation in its own data
   for as long as it is loaded, as plug-ins do: no leak while it is mapped. */
#include <stdlib.h>
#include <string.h>

/* Exported, so that the compiler keeps the store. */
void* halvik_leakymodule_kept;

__attribute__((constructor)) static void keep(void)
{
    halvik_leakymodule_kept = realloc(NULL, 128);
    memset(halvik_leakymodule_kept, 1, 128);
}
