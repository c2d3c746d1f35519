#pragma once
// The image-processing API as the C-interface tests meet it through
// libOpticore's exports: started once per suite, its handle for every test,
// and the bitmaps, parameter sets and result sets a test creates, destroyed
// again through the exports when the test ends.

#include "Opticore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovra::test {

class CImageProcApiTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ovra_InitImageProcAPI(); }
    static void TearDownTestSuite() { ovra_ExitImageProcAPI(); }

    void SetUp() override
    {
        m_api = ovra_GetImageProcAPI();
        ASSERT_NE(m_api, nullptr);
    }

    void TearDown() override
    {
        for (void* bitmap : m_bitmaps)
            ovra_IImageProcAPI_DestroyBitmap(m_api, bitmap);
        for (auto& set : m_params)
            EXPECT_TRUE(ovra_IAlgorithm_DestroyParams(set.first, set.second));
        for (auto& set : m_results)
            EXPECT_TRUE(ovra_IAlgorithm_DestroyResults(set.first, set.second));
    }

    void* NewBitmap()
    {
        void* bitmap = nullptr;
        ovra_IImageProcAPI_CreateBitmap(m_api, &bitmap);
        EXPECT_NE(bitmap, nullptr);
        if (bitmap != nullptr)
            m_bitmaps.push_back(bitmap);
        return bitmap;
    }

    void* Algorithm(const char* name)
    {
        void* algorithm = ovra_IImageProcAPI_GetAlgorithmByName(m_api, name);
        EXPECT_NE(algorithm, nullptr) << name;
        return algorithm;
    }

    // The parameter set of an algorithm and its node-tree handle.
    void* ParamsTree(void* algorithm, void** params)
    {
        return SetTree(algorithm, params, ovra_IAlgorithm_CreateParams, ovra_IParams_GetINodeTreeHandle, m_params);
    }

    // The result set of an algorithm and its node-tree handle.
    void* ResultsTree(void* algorithm, void** results)
    {
        return SetTree(algorithm, results, ovra_IAlgorithm_CreateResults, ovra_IResults_GetINodeTreeHandle, m_results);
    }

    void* m_api = nullptr;

private:
    using TSets = std::vector<std::pair<void*, void*>>; // (algorithm, set) to destroy

    static void* SetTree(void* algorithm, void** set, bool (*create)(void*, void**), void (*treeOf)(void*, void**),
                         TSets& owned)
    {
        *set = nullptr;
        EXPECT_TRUE(create(algorithm, set));
        EXPECT_NE(*set, nullptr);
        owned.emplace_back(algorithm, *set);
        void* tree = nullptr;
        treeOf(*set, &tree);
        EXPECT_NE(tree, nullptr);
        return tree;
    }

    std::vector<void*> m_bitmaps;
    TSets m_params;
    TSets m_results;
};

// A list of texts an export handed out, as strings.
inline std::vector<std::string> Texts(const char** list, uint32_t count)
{
    return list != nullptr ? std::vector<std::string>(list, list + count) : std::vector<std::string>();
}

} // namespace ovra::test
