#include "ReturnBuffers.h"


namespace ovra {

CReturnBuffers& CReturnBuffers::ForThisThread()
{
    thread_local CReturnBuffers record;
    return record;
}

CReturnBuffers::CReturnBuffers()
{
    for (std::string& field : strings)
        field.reserve(kTextCapacity);
}

const char* CReturnBuffers::Keep(EReturnString index, const std::string& text)
{
    // assign() copies into the existing storage whenever the text fits.
    std::string& field = strings[index];
    field.assign(text.data(), text.size());
    return field.c_str();
}

void CReturnBuffers::HandTextList(EReturnTextList index, const char*** list, std::uint32_t* count)
{
    textArrays[index].Refill(stringVectors[index], [](const std::string& s) { return s.c_str(); });
    textArrays[index].Hand(list, count);
}

} // namespace ovra
