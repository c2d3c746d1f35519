/*
 * A C application of the installed SDK. It needs no network: it starts the
 * image-processing API, creates the parameters of one algorithm (which loads
 * their description from the GenICam root) and writes and reads one of them.
 * Prints "CopyImageBitmap Width 640" and exits with 0 on success.
 */
#define _POSIX_C_SOURCE 200112L /* setenv */

#include <Opticore.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

static int read_back_width(void* algorithm)
{
    void* params = NULL;
    void* tree = NULL;
    int64_t width = -1;
    int ok;

    if (!ovra_IAlgorithm_CreateParams(algorithm, &params)) {
        fprintf(stderr, "CopyImageBitmap: no parameters (descriptions not found?)\n");
        return 0;
    }
    ovra_IParams_GetINodeTreeHandle(params, &tree);
    ok = tree && ovra_INodeTree_SetIntegerNodeValue(tree, "Width", 640) &&
         ovra_INodeTree_GetIntegerNodeValue(tree, "Width", &width);
    if (ok)
        printf("CopyImageBitmap Width %" PRId64 "\n", width);
    else
        fprintf(stderr, "CopyImageBitmap: Width not written and read\n");
    ovra_IAlgorithm_DestroyParams(algorithm, params);
    return ok;
}

int main(void)
{
    void* algorithm;
    int ok;

#ifdef OPTICORE_GENICAM_ROOT
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OPTICORE_GENICAM_ROOT, 0);
#endif
    ovra_InitImageProcAPI();
    algorithm = ovra_IImageProcAPI_GetAlgorithmByName(ovra_GetImageProcAPI(), "CopyImageBitmap");
    ok = algorithm != NULL && read_back_width(algorithm);
    ovra_ExitImageProcAPI();
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
