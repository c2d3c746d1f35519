// Result texts and the per-thread most recent result of the ZIP reader.
#include "ZipReader.h"

#include <cstring>

namespace ovra {

namespace {

// Each thread keeps its own: a handle belongs to one thread at a time, and a
// shared value would let one thread's result overwrite another's.
thread_local ZipResult t_mostRecentResult = ZR_OK;

struct ResultText
{
    ZipResult code;
    const char* text;
};

// The texts are the reader's established wording, spelling included.
constexpr ResultText kResultTexts[] = {
    {ZR_OK, "Success"},
    {ZR_NODUPH, "Culdn't duplicate handle"},
    {ZR_NOFILE, "Couldn't create/open file"},
    {ZR_NOALLOC, "Failed to allocate memory"},
    {ZR_WRITE, "Error writing to file"},
    {ZR_NOTFOUND, "File not found in the zipfile"},
    {ZR_MORE, "Still more data to unzip"},
    {ZR_CORRUPT, "Zipfile is corrupt or not a zipfile"},
    {ZR_READ, "Error reading file"},
    {ZR_TOOLARGE, "Entry or archive larger than allowed"},
    {ZR_PASSWORD, "Correct password required"},
    {ZR_ARGS, "Caller: faulty arguments"},
    {ZR_NOTMMAP, "Caller: can only get memory of a memory zipfile"},
    {ZR_MEMSIZE, "Caller: not enough space allocated for memory zipfile"},
    {ZR_FAILED, "Caller: there was a previous error"},
    {ZR_ENDED, "Caller: additions to the zip have already been ended"},
    {ZR_MISSIZE, "Zip-bug: the anticipated size turned out wrong"},
    {ZR_PARTIALUNZ, "Caller: the file had already been partially unzipped"},
    {ZR_ZMODE, "Caller: mixing creation and opening of zip"},
    {ZR_NOTINITED, "Zip-bug: internal initialisation not completed"},
    {ZR_SEEK, "Zip-bug: trying to seek the unseekable"},
    {ZR_NOCHANGE, "Zip-bug: tried to change mind, but not allowed"},
    {ZR_FLATE, "Zip-bug: an internal error during flation"},
};

const char* TextOf(ZipResult code)
{
    for (const ResultText& entry : kResultTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return "unknown zip result code";
}

} // namespace

void ZipSetMostRecentResult(ZipResult result)
{
    t_mostRecentResult = result;
}

ZipResult ZipDone(ZipResult result)
{
    t_mostRecentResult = result;
    return result;
}

ZipResult ZipMostRecentResult()
{
    return t_mostRecentResult;
}

std::uint32_t ZipResultText(ZipResult code, char* buffer, std::uint32_t length)
{
    const char* text = TextOf(code == ZR_RECENT ? t_mostRecentResult : code);
    const std::size_t textLength = std::strlen(text);
    if (buffer != nullptr && length > 0) {
        const std::size_t copied = textLength < length - 1 ? textLength : length - 1;
        std::memcpy(buffer, text, copied);
        buffer[copied] = '\0';
    }
    return static_cast<std::uint32_t>(textLength);
}

} // namespace ovra
