/* What a program pays for linking libOpticore before it does any work: the
 * shared objects the loader brought in and the peak resident memory. The
 * library must stay light to load (image codecs and their dependency chains
 * belong to the file save, not to every program that links the library;
 * OpenCV and the libraries it pulls in are loaded by the one algorithm that
 * calls it, when it first runs).
 *
 * Then it runs that algorithm (SimpleDemosaicOpenCV) once through the C
 * interface on a uniform mosaic: it must load OpenCV then, and give the
 * uniform colour image.
 *
 * The program links only the library and takes no action through it; it
 * reports both figures and fails when either exceeds its limit. Sanitizer
 * builds load their runtimes and reserve shadow memory, so there the figures
 * say nothing about the library: the check is skipped (exit code 77). */
#define _GNU_SOURCE
#include "Opticore.h"

#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OVRA_SANITIZED 1
#endif
#endif

/* The library and the system's C and C++ runtimes, pugixml, zlib, libjpeg. */
enum { kMaxSharedObjects = 12, kMaxPeakKiB = 20 * 1024, kSkipped = 77 };

enum { kBayerRG8 = 0x01080009, kSide = 8, kLevel = 77 };

/* Keeps the library a needed object of this program even when the linker
 * drops libraries nothing refers to. */
void (*volatile ovra_keep_linked)(void) = ovra_InitImageProcAPI;

struct SObjects
{
    int count;
    int print;
    int opencv; /* objects whose name holds "libopencv" */
};

static int VisitObject(struct dl_phdr_info* info, size_t size, void* data)
{
    struct SObjects* objects = data;
    (void)size;
    /* The first entry is the program itself. */
    if (objects->print && objects->count > 0)
        printf("  %s\n", info->dlpi_name);
    if (info->dlpi_name != NULL && strstr(info->dlpi_name, "libopencv") != NULL)
        ++objects->opencv;
    ++objects->count;
    return 0;
}

/* SimpleDemosaicOpenCV on a uniform BayerRG8 mosaic through the C interface:
 * 1 when every output sample is the mosaic's level. */
static int ConvertsThroughOpenCV(void)
{
    void* api;
    void* algorithm;
    void* params = NULL;
    void* input = NULL;
    void* output = NULL;
    uint32_t x, y, width = 0, height = 0;
    int ok;

    ovra_InitImageProcAPI();
    api = ovra_GetImageProcAPI();
    algorithm = ovra_IImageProcAPI_GetAlgorithmByName(api, "SimpleDemosaicOpenCV");
    ovra_IImageProcAPI_CreateBitmap(api, &input);
    ovra_IImageProcAPI_CreateBitmap(api, &output);
    ok = algorithm != NULL && input != NULL && output != NULL && ovra_IAlgorithm_CreateParams(algorithm, &params) &&
         ovra_IImageBitmap_Resize(input, kBayerRG8, kSide, kSide, 0, 0);
    if (ok) {
        memset(ovra_IImageBitmap_GetRawData(input, 0), kLevel, ovra_IImageBitmap_GetRawDataSize(input));
        ok = ovra_IImageProcAPI_ExecuteAlgorithm(api, algorithm, input, output, params, NULL) &&
             ovra_IImageBitmap_GetSize(output, &width, &height) && width == kSide && height == kSide;
    }
    for (y = 0; ok && y < height; ++y) {
        const uint8_t* line = ovra_IImageBitmap_GetRawData(output, y);
        for (x = 0; ok && x < 3 * width; ++x)
            ok = line[x] == kLevel;
    }
    if (params != NULL)
        ovra_IAlgorithm_DestroyParams(algorithm, params);
    ovra_IImageProcAPI_DestroyBitmap(api, input);
    ovra_IImageProcAPI_DestroyBitmap(api, output);
    ovra_ExitImageProcAPI();
    return ok;
}

int main(void)
{
    struct SObjects objects = {0, 0, 0};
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
    if (!ok) {
        printf("FAIL: the library is too heavy to load\n");
        return 1;
    }
    if (objects.opencv != 0) {
        printf("FAIL: OpenCV was loaded before an algorithm needed it\n");
        return 1;
    }
    if (!ConvertsThroughOpenCV()) {
        printf("FAIL: SimpleDemosaicOpenCV did not convert a uniform mosaic to its colour\n");
        return 1;
    }
    objects.count = 0;
    objects.opencv = 0;
    dl_iterate_phdr(VisitObject, &objects);
    printf("after SimpleDemosaicOpenCV ran: %d shared objects, %d of OpenCV\n", objects.count - 1, objects.opencv);
    printf("%s\n", objects.opencv > 0 ? "PASS" : "FAIL: the conversion ran without loading OpenCV");
    return objects.opencv > 0 ? 0 : 1;
}
