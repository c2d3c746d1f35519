/* What a program pays for linking libOpticore before it does any work: the
 * shared objects the loader brought in and the peak resident memory. The
 * library must stay light to load (image codecs and their dependency chains
 * belong to the file save, not to every program that links the library).
 *
 * The program links only the library and takes no action through it; it
 * reports both figures and fails when either exceeds its limit. Sanitizer
 * builds load their runtimes and reserve shadow memory, so there the figures
 * say nothing about the library: the check is skipped (exit code 77). */
#define _GNU_SOURCE
#include "Opticore.h"

#include <link.h>
#include <stdio.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OVRA_SANITIZED 1
#endif
#endif

enum { kMaxSharedObjects = 30, kMaxPeakKiB = 20 * 1024, kSkipped = 77 };

/* Keeps the library a needed object of this program even when the linker
 * drops libraries nothing refers to. */
void (*volatile ovra_keep_linked)(void) = ovra_InitImageProcAPI;

struct SObjects
{
    int count;
    int print;
};

static int VisitObject(struct dl_phdr_info* info, size_t size, void* data)
{
    struct SObjects* objects = data;
    (void)size;
    /* The first entry is the program itself. */
    if (objects->print && objects->count > 0)
        printf("  %s\n", info->dlpi_name);
    ++objects->count;
    return 0;
}

int main(void)
{
    struct SObjects objects = {0, 0};
    struct rusage usage;
    int sharedObjects;
    int ok;

    dl_iterate_phdr(VisitObject, &objects);
    sharedObjects = objects.count - 1;
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        perror("getrusage");
        return 1;
    }
    printf("shared objects loaded: %d (limit %d)\n", sharedObjects, kMaxSharedObjects);
    printf("peak resident memory: %ld KiB (limit %d KiB)\n", usage.ru_maxrss, kMaxPeakKiB);
#ifdef OVRA_SANITIZED
    printf("sanitizer build: its runtimes change both figures, check skipped\n");
    return kSkipped;
#endif
    ok = sharedObjects <= kMaxSharedObjects && usage.ru_maxrss < kMaxPeakKiB;
    if (!ok) {
        printf("loaded objects:\n");
        objects.count = 0;
        objects.print = 1;
        dl_iterate_phdr(VisitObject, &objects);
    }
    printf("%s\n", ok ? "PASS" : "FAIL: the library is too heavy to load");
    return ok ? 0 : 1;
}
