// Writes a bitmap to a JPEG, TIFF, PNG or BMP file chosen by the path's
// extension, through the library's own image-file writers (ImageFile.h).
// Colour is stored as the format stores it, whatever the bitmap's channel
// order; packed 10- and 12-bit samples are unpacked to 16-bit words.
//
// Every refusal is a false result and no file: a missing input or a
// foreign parameter set, the YUV and RGB10V formats, the planar formats
// (their lines are not interleaved pixels), an unknown or differently
// cased extension, an empty image, 16-bit samples for a JPEG or BMP file
// (those formats hold 8-bit samples only), a file that cannot be written
// completely (it is removed again), and no memory.
#ifndef OVRA_IMAGEPROC_CFILESAVE_H
#define OVRA_IMAGEPROC_CFILESAVE_H

#include "CAlgorithm.h"
#include "CFileSaveParams.h"

namespace ovra {

class IImageProcAPI;

class CFileSave : public TAlgorithmWithSets<CFileSaveParams>
{
public:
    explicit CFileSave(IImageProcAPI* owner = nullptr);

    // The output and the result set are not used.
    bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) override;
};

} // namespace ovra

#endif
