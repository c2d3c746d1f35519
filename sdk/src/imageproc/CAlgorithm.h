// Common base of every algorithm: name, description, class number, owner API
// and SSE switch, plus the factories of an algorithm without sets. An
// algorithm with a parameter or result set derives from TAlgorithmWithSets
// (below) or replaces the factories itself.
#ifndef OVRA_IMAGEPROC_CALGORITHM_H
#define OVRA_IMAGEPROC_CALGORITHM_H

#include "IAlgorithm.h"
#include "SimdLanes.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <type_traits>

namespace ovra {

class IImageProcAPI;

class CAlgorithm : public IAlgorithm
{
public:
    // The owner may be null; it is not owned.
    CAlgorithm(const std::string& name, const std::string& description, int32_t classNumber, IImageProcAPI* owner);
    CAlgorithm(const CAlgorithm&) = delete;
    CAlgorithm& operator=(const CAlgorithm&) = delete;

    std::string GetName() const override { return m_name; }
    std::string GetDescription() const override { return m_description; }
    int32_t GetClass() const override { return m_class; }
    // Without sets: null and true; destroying accepts anything and does nothing.
    bool CreateParams(IParams** params) override;
    bool DestroyParams(IParams* params) override;
    bool CreateResults(IResults** results) override;
    bool DestroyResults(IResults* results) override;
    // The switch may be flipped while other threads run Execute; each run
    // reads it once and keeps to that path.
    bool IsUsingSSE() const override { return m_useSSE.load(std::memory_order_relaxed); }
    void SetUsingSSE(bool use) override { m_useSSE.store(use, std::memory_order_relaxed); }

    // The widest lanes a run may use: no wider than `widest`, than the
    // processor runs, nor than scalar with the SSE switch off. A run reads
    // it once and hands it to its vector path, which takes its widest form
    // up to it. LimitLanes is how a test runs each width on one processor.
    simd::ELanes Lanes() const
    {
        if (!IsUsingSSE())
            return simd::ELanes::Scalar;
        return std::min(m_lanesLimit.load(std::memory_order_relaxed), simd::WidestLanes());
    }
    void LimitLanes(simd::ELanes widest) { m_lanesLimit.store(widest, std::memory_order_relaxed); }

protected:
    IImageProcAPI* Owner() const { return m_owner; }

private:
    IImageProcAPI* m_owner;
    std::string m_name;
    std::string m_description;
    int32_t m_class;
    std::atomic<bool> m_useSSE{true};
    std::atomic<simd::ELanes> m_lanesLimit{simd::ELanes::AVX512VBMI};
};

namespace detail {
// A new set of class T, handed out through its interface part I.
template <typename T, typename I>
bool CreateSet(I** out)
{
    if (!out)
        return false;
    *out = nullptr;
    I* set = new T();
    *out = set;
    return set != nullptr;
}
} // namespace detail

// An algorithm whose CreateParams/CreateResults build TParams/TResults (void:
// none). Destroy... of a set kind the algorithm has deletes any set through its virtual destructor, as a set
// may have been made by any algorithm.
template <typename TParams, typename TResults = void>
class TAlgorithmWithSets : public CAlgorithm
{
public:
    using CAlgorithm::CAlgorithm;

    bool CreateParams(IParams** params) override
    {
        if constexpr (std::is_void<TParams>::value)
            return CAlgorithm::CreateParams(params);
        else
            return detail::CreateSet<TParams>(params);
    }
    bool DestroyParams(IParams* params) override
    {
        if constexpr (std::is_void<TParams>::value)
            return CAlgorithm::DestroyParams(params);
        delete params;
        return true;
    }
    bool CreateResults(IResults** results) override
    {
        if constexpr (std::is_void<TResults>::value)
            return CAlgorithm::CreateResults(results);
        else
            return detail::CreateSet<TResults>(results);
    }
    bool DestroyResults(IResults* results) override
    {
        if constexpr (std::is_void<TResults>::value)
            return CAlgorithm::DestroyResults(results);
        delete results;
        return true;
    }
};

} // namespace ovra

#endif
