#include "ReturnBuffers.h"

#include <utility>

namespace ovra {

CReturnBuffers& CReturnBuffers::ForThisThread()
{
    thread_local CReturnBuffers record;
    return record;
}

const char* CReturnBuffers::Keep(EReturnString index, std::string text)
{
    strings[index] = std::move(text);
    return strings[index].c_str();
}

void CReturnBuffers::HandTextList(EReturnTextList index, const char*** list, std::uint32_t* count)
{
    textArrays[index].Refill(stringVectors[index], [](const std::string& s) { return s.c_str(); });
    textArrays[index].Hand(list, count);
}

} // namespace ovra
