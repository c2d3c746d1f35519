#include "CImageProcAPI.h"

#include "AlgorithmRegistry.h"
#include "CImageBitmap.h"

#include <typeinfo>

namespace ovra {

namespace {

// ASCII only: the look-up does not depend on the process locale, and no
// registered name holds a byte above 127.
std::string LowerAscii(const std::string& text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

} // namespace

CImageProcAPI::CImageProcAPI()
{
    const SAlgorithmRow* rows = AlgorithmRegistryRows();
    for (size_t i = 0; i < kRegistrySize; ++i) {
        const SAlgorithmRow& row = rows[i];
        std::unique_ptr<IAlgorithm> algorithm = row.create(row.owned ? this : nullptr);
        // Kept lowered: a name is found in any case, by the name the
        // algorithm itself reports as well as by its alias.
        m_names.emplace_back(LowerAscii(algorithm->GetName()), algorithm.get());
        if (row.alias)
            m_names.emplace_back(LowerAscii(row.alias), algorithm.get());
        m_algorithms.push_back(std::move(algorithm));
    }
}

CImageProcAPI::~CImageProcAPI()
{
    // Index order, as the algorithms were built.
    for (std::unique_ptr<IAlgorithm>& algorithm : m_algorithms)
        algorithm.reset();
}

void CImageProcAPI::CreateBitmap(IImageBitmap** bitmap)
{
    if (bitmap)
        *bitmap = new CImageBitmap();
}

void CImageProcAPI::DestroyBitmap(IImageBitmap* bitmap)
{
    // Only our own bitmaps: a received image belongs to its queue.
    if (bitmap && typeid(*bitmap) == typeid(CImageBitmap))
        delete bitmap;
}

std::vector<IAlgorithm*> CImageProcAPI::GetAllAlgorithms()
{
    std::vector<IAlgorithm*> all;
    all.reserve(m_algorithms.size());
    for (const std::unique_ptr<IAlgorithm>& algorithm : m_algorithms)
        all.push_back(algorithm.get());
    return all;
}

uint32_t CImageProcAPI::GetAlgorithmCount()
{
    return static_cast<uint32_t>(m_algorithms.size());
}

IAlgorithm* CImageProcAPI::GetAlgorithmByIndex(uint32_t index)
{
    return index < m_algorithms.size() ? m_algorithms[index].get() : nullptr;
}

IAlgorithm* CImageProcAPI::GetAlgorithmByName(const std::string& name)
{
    // Both sides lowered (see the constructor).
    const std::string lowered = LowerAscii(name);
    for (const auto& entry : m_names)
        if (entry.first == lowered)
            return entry.second;
    return nullptr;
}

bool CImageProcAPI::ExecuteAlgorithm(IAlgorithm* algorithm, const IImageBitmap* input, IImageBitmap* output,
                                     const IParams* params, IResults* results)
{
    if (!algorithm)
        return false;
    return algorithm->Execute(input, output, params, results);
}

void CImageProcAPI::SetUsingSSE(bool use)
{
    m_useSSE.store(use, std::memory_order_relaxed);
    for (const std::unique_ptr<IAlgorithm>& algorithm : m_algorithms)
        algorithm->SetUsingSSE(use);
}

} // namespace ovra
