// The image-processing exports: the API (bitmaps, the algorithm registry,
// running an algorithm, the SSE2 switch), one algorithm (its texts, class,
// parameter and result sets), and the node-tree handles of those sets. Each
// forwards to the IImageProcAPI or IAlgorithm operation of the same name.
//
// Handles are the objects seen through their interfaces: IImageProcAPI*,
// IAlgorithm*, IImageBitmap*, IParams*, IResults*; a node-tree handle is the
// set's INodeTree part, a virtual base found through the object itself.
#include "Opticore.h"

#include "IImageBitmap.h"
#include "CapiGuard.h"
#include "ReturnBuffers.h"
#include "IAlgorithm.h"
#include "IImageProcAPI.h"
#include "INodeTree.h"

#include <string>
#include <vector>

using namespace ovra;

namespace {

// The INodeTree part of a set, or null for a null set.
template <class TSet>
void* TreeOf(void* set)
{
    if (set == nullptr)
        return nullptr;
    INodeTree* tree = static_cast<TSet*>(set);
    return static_cast<void*>(tree);
}

} // namespace

extern "C" {

// ---- image-processing API ----------------------------------------------------------

OVRA_API void ovra_IImageProcAPI_CreateBitmap(void* imageProcApi, void** bitmap)
{
    // Without a place for the handle nothing is created: it could never be destroyed.
    if (bitmap == nullptr)
        return;
    *bitmap = nullptr;
    GuardVoidOn<IImageProcAPI>(imageProcApi, [&](IImageProcAPI& api) {
        IImageBitmap* created = nullptr;
        api.CreateBitmap(&created);
        *bitmap = static_cast<void*>(created);
    });
}

OVRA_API void ovra_IImageProcAPI_DestroyBitmap(void* imageProcApi, void* bitmap)
{
    GuardVoidOn<IImageProcAPI>(imageProcApi,
                               [&](IImageProcAPI& api) { api.DestroyBitmap(static_cast<IImageBitmap*>(bitmap)); });
}

OVRA_API void ovra_IImageProcAPI_GetAllAlgorithms(void* imageProcApi, void*** list, uint32_t* count)
{
    try {
        std::vector<IAlgorithm*> algorithms;
        if (imageProcApi)
            algorithms = static_cast<IImageProcAPI*>(imageProcApi)->GetAllAlgorithms();
        TReturnArray<void*>& array = ReturnBuffers().algorithmArray;
        array.Refill(algorithms, [](IAlgorithm* algorithm) { return static_cast<void*>(algorithm); });
        array.Hand(list, count);
    } catch (...) {
        ReportCapiFailure(__func__, imageProcApi);
        if (list)
            *list = nullptr;
        if (count)
            *count = 0;
    }
}

OVRA_API uint32_t ovra_IImageProcAPI_GetAlgorithmCount(void* imageProcApi)
{
    return GuardOn<IImageProcAPI, uint32_t>(imageProcApi, 0u,
                                            [](IImageProcAPI& api) { return api.GetAlgorithmCount(); });
}

OVRA_API void* ovra_IImageProcAPI_GetAlgorithmByIndex(void* imageProcApi, uint32_t index)
{
    return GuardOn<IImageProcAPI, void*>(
        imageProcApi, nullptr, [&](IImageProcAPI& api) { return static_cast<void*>(api.GetAlgorithmByIndex(index)); });
}

OVRA_API void* ovra_IImageProcAPI_GetAlgorithmByName(void* imageProcApi, const char* name)
{
    // A null name is a caller error and names no algorithm.
    if (name == nullptr)
        return nullptr;
    return GuardOn<IImageProcAPI, void*>(imageProcApi, nullptr, [&](IImageProcAPI& api) {
        return static_cast<void*>(api.GetAlgorithmByName(std::string(name)));
    });
}

// Its bitmaps may be received images, which an exit of the camera API
// destroys: the run passes the camera-call gate, as a bitmap call does.
OVRA_API bool ovra_IImageProcAPI_ExecuteAlgorithm(void* imageProcApi, void* algorithm, void* inputBitmap,
                                                  void* outputBitmap, void* parameters, void* results)
{
    if (imageProcApi == nullptr)
        return false;
    return CameraGuard(false, [&] {
        return static_cast<IImageProcAPI*>(imageProcApi)
            ->ExecuteAlgorithm(static_cast<IAlgorithm*>(algorithm), static_cast<const IImageBitmap*>(inputBitmap),
                               static_cast<IImageBitmap*>(outputBitmap), static_cast<const IParams*>(parameters),
                               static_cast<IResults*>(results));
    });
}

OVRA_API bool ovra_IImageProcAPI_IsUsingSSE(void* imageProcApi)
{
    return GuardOn<IImageProcAPI>(imageProcApi, false, [](IImageProcAPI& api) { return api.IsUsingSSE(); });
}

OVRA_API void ovra_IImageProcAPI_SetUsingSSE(void* imageProcApi, bool use)
{
    GuardVoidOn<IImageProcAPI>(imageProcApi, [&](IImageProcAPI& api) { api.SetUsingSSE(use); });
}

// ---- one algorithm ---------------------------------------------------------------------

OVRA_API const char* ovra_IAlgorithm_GetName(void* algorithm)
{
    return GuardOn<IAlgorithm>(algorithm, kNoText,
                               [](IAlgorithm& a) { return ReturnBuffers().Keep(kStrAlgorithmName, a.GetName()); });
}

OVRA_API const char* ovra_IAlgorithm_GetDescription(void* algorithm)
{
    return GuardOn<IAlgorithm>(algorithm, kNoText, [](IAlgorithm& a) {
        return ReturnBuffers().Keep(kStrAlgorithmDescription, a.GetDescription());
    });
}

OVRA_API int ovra_IAlgorithm_GetClass(void* algorithm)
{
    return GuardOn<IAlgorithm, int>(algorithm, 0, [](IAlgorithm& a) { return a.GetClass(); });
}

OVRA_API bool ovra_IAlgorithm_CreateParams(void* algorithm, void** params)
{
    // Without a place for the handle nothing is created: it could never be destroyed.
    if (params == nullptr)
        return false;
    *params = nullptr;
    return GuardOn<IAlgorithm>(algorithm, false, [&](IAlgorithm& a) {
        IParams* created = nullptr;
        const bool ok = a.CreateParams(&created);
        *params = static_cast<void*>(created);
        return ok;
    });
}

OVRA_API bool ovra_IAlgorithm_DestroyParams(void* algorithm, void* parameters)
{
    return GuardOn<IAlgorithm>(algorithm, false,
                               [&](IAlgorithm& a) { return a.DestroyParams(static_cast<IParams*>(parameters)); });
}

OVRA_API bool ovra_IAlgorithm_CreateResults(void* algorithm, void** results)
{
    if (results == nullptr)
        return false;
    *results = nullptr;
    return GuardOn<IAlgorithm>(algorithm, false, [&](IAlgorithm& a) {
        IResults* created = nullptr;
        const bool ok = a.CreateResults(&created);
        *results = static_cast<void*>(created);
        return ok;
    });
}

OVRA_API bool ovra_IAlgorithm_DestroyResults(void* algorithm, void* results)
{
    return GuardOn<IAlgorithm>(algorithm, false,
                               [&](IAlgorithm& a) { return a.DestroyResults(static_cast<IResults*>(results)); });
}

OVRA_API bool ovra_IAlgorithm_IsUsingSSE(void* algorithm)
{
    return GuardOn<IAlgorithm>(algorithm, false, [](IAlgorithm& a) { return a.IsUsingSSE(); });
}

OVRA_API void ovra_IAlgorithm_SetUsingSSE(void* algorithm, bool use)
{
    GuardVoidOn<IAlgorithm>(algorithm, [&](IAlgorithm& a) { a.SetUsingSSE(use); });
}

// ---- node-tree handles of the sets -------------------------------------------------------

OVRA_API void ovra_IParams_GetINodeTreeHandle(void* parameters, void** tree)
{
    if (tree)
        *tree = TreeOf<IParams>(parameters);
}

OVRA_API void ovra_IResults_GetINodeTreeHandle(void* results, void** tree)
{
    if (tree)
        *tree = TreeOf<IResults>(results);
}

} // extern "C"
