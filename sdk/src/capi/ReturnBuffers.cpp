/*
 * Keeps the texts and lists the C interface returns alive after the call, in one record per
 * thread, so no lock is needed. Single texts end in Assign, which copies them into their field;
 * lists are kept as strings with an array of pointers to them.
 */
#include "ReturnBuffers.h"

#include <algorithm>
#include <cstring>

namespace ovra {

CReturnBuffers& CReturnBuffers::ForThisThread()
{
    thread_local CReturnBuffers record;
    return record;
}

CReturnText::CReturnText() : m_current(new char[kInitialCapacity + 1]), m_capacity(kInitialCapacity)
{
    m_current[0] = '\0';
}

const char* CReturnText::Assign(const std::string& text)
{
    const std::size_t size = text.size();
    if (size > m_capacity) {
        // With 256 held, 300 characters give 512 and 2000 give exactly 2000.
        const std::size_t capacity = std::max(size, 2 * m_capacity);
        std::unique_ptr<char[]> grown(new char[capacity + 1]);
        // The storage retired by the move before is freed now: the pointer
        // it backed was handed out two refills ago.
        m_retired = std::move(m_current);
        m_current = std::move(grown);
        m_capacity = capacity;
    }
    std::memmove(m_current.get(), text.data(), size);
    m_current[size] = '\0';
    m_size = size;
    return m_current.get();
}

const char* CReturnBuffers::Keep(EReturnString index, const std::string& text)
{
    return strings[index].Assign(text);
}

void CReturnBuffers::HandTextList(EReturnTextList index, const char*** list, std::uint32_t* count)
{
    // The pointers lead into stringVectors, so changing that vector invalidates the list handed
    // out.
    textArrays[index].Refill(stringVectors[index], [](const std::string& s) { return s.c_str(); });
    textArrays[index].Hand(list, count);
}

} // namespace ovra
