// Parameter set of the file save: the path of the file to write.
#ifndef OVRA_IMAGEPROC_CFILESAVEPARAMS_H
#define OVRA_IMAGEPROC_CFILESAVEPARAMS_H

#include "CParams.h"

#include <string>

namespace ovra {

class CFileSaveParams : public virtual CParams
{
public:
    // Reading "FilePath" gives at most this many characters and shortens the stored path.
    static constexpr uint32_t kMaxPathLength = 260;

    CFileSaveParams();
    ~CFileSaveParams() override;

    // The stored path as it is, without the cut a feature read makes.
    std::string GetFilePath() const { return m_filePath; }

private:
    std::string m_filePath;
};

} // namespace ovra

#endif
