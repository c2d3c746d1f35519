// JPEG through libjpeg: grey or RGB (a fourth channel is left out), quality
// 95, the library's defaults otherwise.
#include "ImageFileWriters.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace ovra {

namespace {

constexpr int kQuality = 95;

// libjpeg reports a fatal error through error_exit, which must not return;
// it jumps back to the compressing frame instead of ending the process.
struct SJpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void LeaveOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<SJpegError*>(info->err)->jump, 1);
}

void DropMessage(j_common_ptr)
{}

// Only trivially destructible objects live in this frame: an error leaves it
// by longjmp. The packer's row buffer is allocated before.
bool Compress(const SImageRows& rows, CRowPacker& packer, std::FILE* stream)
{
    jpeg_compress_struct info{};
    SJpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = LeaveOnError;
    error.manager.output_message = DropMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, stream);
    info.image_width = rows.width;
    info.image_height = rows.height;
    info.input_components = static_cast<int>(packer.Channels());
    info.in_color_space = packer.Channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(packer.Row(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool WriteJpeg(const SImageRows& rows, CImageFileOutput& file)
{
    // JPEG's dimensions are 16 bits (JPEG_MAX_DIMENSION).
    if (rows.sampleBytes != 1 || rows.width > JPEG_MAX_DIMENSION || rows.height > JPEG_MAX_DIMENSION)
        return false;
    CRowPacker packer(rows, SRowLayout{false, false, false});
    return Compress(rows, packer, file.Stream());
}

} // namespace ovra
