// A C++ application of the installed SDK: the C interface used from C++
// without a network. Finds "filesave" among the image-processing algorithms,
// then sets and reads its file path (its parameters come from the GenICam
// root). Prints "filesave FilePath out.png" and exits with 0 on success.
#include <Opticore.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The image-processing API for the life of the program.
class CImageProcSession
{
public:
    CImageProcSession() { ovra_InitImageProcAPI(); }
    ~CImageProcSession() { ovra_ExitImageProcAPI(); }
    CImageProcSession(const CImageProcSession&) = delete;
    CImageProcSession& operator=(const CImageProcSession&) = delete;

    void* Api() const { return ovra_GetImageProcAPI(); }
};

// The algorithm of that name among those the API lists, or null.
void* FindAlgorithm(void* api, const std::string& name)
{
    void** list = nullptr;
    uint32_t count = 0;
    ovra_IImageProcAPI_GetAllAlgorithms(api, &list, &count);
    const std::vector<void*> algorithms(list, list + count);
    const auto found = std::find_if(algorithms.begin(), algorithms.end(),
                                    [&](void* algorithm) { return ovra_IAlgorithm_GetName(algorithm) == name; });
    return found == algorithms.end() ? nullptr : *found;
}

// Writes a path into filesave's parameters and answers what they read back.
std::string RoundTripFilePath(void* fileSave, const char* path)
{
    void* params = nullptr;
    if (!ovra_IAlgorithm_CreateParams(fileSave, &params))
        return "(no parameters: descriptions not found?)";
    void* tree = nullptr;
    ovra_IParams_GetINodeTreeHandle(params, &tree);
    const char* value = nullptr;
    std::string read;
    if (tree && ovra_INodeTree_SetStringNodeValue(tree, "FilePath", path) &&
        ovra_INodeTree_GetStringNodeValue(tree, "FilePath", &value) && value)
        read = value;
    ovra_IAlgorithm_DestroyParams(fileSave, params);
    return read;
}

} // namespace

int main()
{
#ifdef OPTICORE_GENICAM_ROOT
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OPTICORE_GENICAM_ROOT, 0);
#endif
    CImageProcSession session;
    void* fileSave = FindAlgorithm(session.Api(), "filesave");
    if (!fileSave) {
        std::cerr << "filesave is not among the algorithms\n";
        return EXIT_FAILURE;
    }
    const std::string path = RoundTripFilePath(fileSave, "out.png");
    std::cout << "filesave FilePath " << path << '\n';
    return path == "out.png" ? EXIT_SUCCESS : EXIT_FAILURE;
}
