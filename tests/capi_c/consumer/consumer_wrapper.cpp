// A C++ application of the installed SDK through its wrapper classes
// (OpticoreInterfaces.h), without a network: finds "filesave" and "sharpen"
// by name, then writes and reads back filesave's file path and sharpen's
// factor (within its limits) through the by-name operations of their
// parameter sets. Prints "wrapper filesave FilePath out.png" and exits with 0
// when both round trips hold.
#include <OpticoreInterfaces.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The image-processing API for the life of the program.
class CImageProcSession
{
public:
    CImageProcSession()
    {
        ovra_InitImageProcAPI();
        m_api.SetHandle(ovra_GetImageProcAPI());
    }
    ~CImageProcSession() { ovra_ExitImageProcAPI(); }
    CImageProcSession(const CImageProcSession&) = delete;
    CImageProcSession& operator=(const CImageProcSession&) = delete;

    const ovra::IImageProcAPIInterface& Api() const { return m_api; }

private:
    ovra::IImageProcAPIInterface m_api;
};

// Writes a path into the algorithm's parameters and answers what they read
// back, or a reason.
std::string RoundTripFilePath(const ovra::IAlgorithmInterface& fileSave, const std::string& path)
{
    ovra::TInterfaceBase<ovra::IParamsInterface, void*> params;
    if (!fileSave.CreateParams(&params))
        return "(no parameters: descriptions not found?)";
    std::string read;
    if (!params.IsAvailable("FilePath") || !params.SetStringNodeValue("FilePath", path) ||
        !params.GetStringNodeValue("FilePath", read))
        read = "(FilePath not written or read)";
    fileSave.DestroyParams(params);
    return read;
}

// Writes the middle of the factor's range and reads it back.
bool RoundTripSharpenFactor(const ovra::IAlgorithmInterface& sharpen)
{
    ovra::TInterfaceBase<ovra::IParamsInterface, void*> params;
    if (!sharpen.CreateParams(&params))
        return false;
    double min = 0, max = 0, read = -1;
    const bool held = params.GetFloatNodeMin("SharpenFactor", min) && params.GetFloatNodeMax("SharpenFactor", max) &&
                      min < max && params.SetFloatNodeValue("SharpenFactor", (min + max) / 2) &&
                      params.GetFloatNodeValue("SharpenFactor", read) && read == (min + max) / 2;
    sharpen.DestroyParams(params);
    return held;
}

} // namespace

int main()
{
#ifdef OPTICORE_GENICAM_ROOT
    setenv("OPTICORE_GENICAM_ROOT_V3_0", OPTICORE_GENICAM_ROOT, 0);
#endif
    CImageProcSession session;
    const auto fileSave = session.Api().GetAlgorithmByName("filesave");
    if (!fileSave.GetHandle()) {
        std::cerr << "filesave is not among the algorithms\n";
        return EXIT_FAILURE;
    }
    const std::string path = RoundTripFilePath(fileSave, "out.png");
    std::cout << "wrapper filesave FilePath " << path << '\n';
    const auto sharpen = session.Api().GetAlgorithmByName("sharpen");
    if (!sharpen.GetHandle() || !RoundTripSharpenFactor(sharpen)) {
        std::cerr << "sharpen's factor did not round-trip\n";
        return EXIT_FAILURE;
    }
    return path == "out.png" ? EXIT_SUCCESS : EXIT_FAILURE;
}
