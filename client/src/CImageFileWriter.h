// Image files written through the library's "FileSave": the recording names
// and the atomic write both recording and single saves go through.
#pragma once

#include "OpticoreInterfaces.h"

#include <QString>

namespace ovra {

class CImageFileWriter
{
public:
    CImageFileWriter(const TInterfaceBase<IImageProcAPIInterface, void*>& api,
                     const TInterfaceBase<IAlgorithmInterface, void*>& fileSave,
                     const TInterfaceBase<IParamsInterface, void*>& params);

    // A camera's serial number comes from the network. As a file-name
    // component it holds no separator, no NUL or control character and no
    // "..", and does not start with a dot; an empty one becomes "_".
    static QString SanitizedFileNameComponent(const QString& text);
    // ".bmp", ".jpeg", ".tiff", ".png" by the format index; ".bmp" for others.
    static QString RecordExtension(int format);
    // folder + "/" + sanitised serial + "_" + counter + extension.
    static QString RecordFileName(const QString& folder, const QString& serial, int counter, const QString& extension);
    // The number after the highest one of the camera's files of that
    // extension in the folder (0 when there is none): where a recording
    // continues so that it never meets an earlier recording's files.
    static int FirstFreeRecordNumber(const QString& folder, const QString& serial, const QString& extension);
    // The running number of a recording's file name (-1 for other names).
    static int RecordNumber(const QString& path);
    // A recording's file name with the number after its own, or the same
    // number past the folder's highest (empty for a name without a number).
    static QString NextRecordFileName(const QString& path);

    // Formats with 8 bits a channel; saving the others loses data in every
    // file format but TIFF and PNG.
    static bool IsEightBit(uint32_t pixelType);
    // TIFF and PNG keep deeper images (by the name's suffix, any case).
    static bool KeepsDeepImages(const QString& fileName);

    // Writes the bitmap to path: first under a hidden sibling name with the
    // same extension (the writer picks the format by it), then renamed into
    // place, so a reader never sees a half-written file and a failed write
    // leaves no stray file. An existing file is replaced (the user chose
    // the name and agreed). False when the library or the rename fails.
    bool Write(const IImageBitmapInterface& bitmap, const QString& path) const;

    enum class EResult { Written, NameTaken, Failed };
    // The same, but an existing file of that name is never replaced (the
    // rename is refused by the file system, so no race with another writer
    // can replace one either): NameTaken, and nothing is left behind.
    EResult WriteNew(const IImageBitmapInterface& bitmap, const QString& path) const;

private:
    EResult WriteThrough(const IImageBitmapInterface& bitmap, const QString& path, bool replace) const;

    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    TInterfaceBase<IAlgorithmInterface, void*> m_fileSave;
    TInterfaceBase<IParamsInterface, void*> m_params;
};

} // namespace ovra
