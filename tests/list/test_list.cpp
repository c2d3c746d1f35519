/*
 * Exercises a doubly linked list of untyped pointers through its C functions. The tests build a
 * list, change it at the ends or at a given node, and compare the result with the expected
 * pointers. One helper copies the values out in order and the other checks the links, the ends and
 * the count. Values belong to the caller: List_destroy leaves them alone, and List_clear_destroy
 * is for lists whose values came from malloc.
 */
#include "dlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Follows next only and reads neither prev nor count, so comparing its result proves the order of
// the values but not the back links.
std::vector<void*> Values(const List* list)
{
    std::vector<void*> out;
    for (const ListNode* n = list->first; n; n = n->next)
        out.push_back(n->value);
    return out;
}

// Walks both directions and checks the links agree with the count.
void ExpectConsistent(const List* list)
{
    int forward = 0;
    // Starting from null requires the first node's prev to be null. On an empty list the loop is
    // skipped, so last must be null and count 0.
    const ListNode* prev = nullptr;
    for (const ListNode* n = list->first; n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        prev = n;
        ++forward;
    }
    EXPECT_EQ(prev, list->last);
    EXPECT_EQ(forward, list->count);
}

// Only the addresses matter, as three distinct values. They do not come from malloc, so a list
// holding them must not go to List_clear_destroy.
int a = 1, b = 2, c = 3;

TEST(List, CreateIsEmptyAndDestroyAcceptsNull)
{
    List* list = List_create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    List_destroy(list);
    List_destroy(nullptr);
    List_clear(nullptr);
}

TEST(List, PushFrontThenBackKeepsOrderAndLinks)
{
    List* list = List_create();
    ASSERT_EQ(List_push_front(list, &a), 0);
    ASSERT_EQ(List_push_back(list, &b), 0);
    EXPECT_EQ(Values(list), (std::vector<void*>{&a, &b}));
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->last->prev, list->first);
    ExpectConsistent(list);
    List_destroy(list); // values are not freed: they live on the stack
}

TEST(List, AtBoundsAndNullValues)
{
    List* list = List_create();
    EXPECT_EQ(List_at(list, 0), nullptr);
    List_push_back(list, &a);
    List_push_back(list, nullptr);
    List_push_back(list, &c);
    // A null result has two meanings: index 1 is in range and holds a null value, while -1, 3 and
    // 1000 lie outside the three entries. List_at alone cannot tell them apart.
    struct
    {
        int32_t index;
        void* expected;
    } cases[] = {{-1, nullptr}, {0, &a}, {1, nullptr}, {2, &c}, {3, nullptr}, {1000, nullptr}};
    for (const auto& t : cases)
        EXPECT_EQ(List_at(list, t.index), t.expected) << "index " << t.index;
    EXPECT_EQ(List_at(nullptr, 0), nullptr);
    List_destroy(list);
}

TEST(List, RemoveFirstMiddleLastAndOnly)
{
    List* list = List_create();
    List_push_back(list, &a);
    List_push_back(list, &b);
    List_push_back(list, &c);

    EXPECT_EQ(List_remove(list, list->first->next), &b); // middle
    EXPECT_EQ(Values(list), (std::vector<void*>{&a, &c}));
    ExpectConsistent(list);

    EXPECT_EQ(List_remove(list, list->last), &c); // last
    ExpectConsistent(list);

    // After the middle and the last are gone, &a is both first and last, so this removal has to
    // reset both ends to null.
    EXPECT_EQ(List_remove(list, list->first), &a); // only
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);

    List_push_back(list, &a); // usable again after becoming empty
    List_push_back(list, &b);
    EXPECT_EQ(List_remove(list, list->first), &a); // first of several
    EXPECT_EQ(list->first->prev, nullptr);
    ExpectConsistent(list);
    List_destroy(list);
}

TEST(List, PopOnEmptyReturnsNullAndLeavesListUnchanged)
{
    List* list = List_create();
    EXPECT_EQ(List_pop_front(list), nullptr);
    EXPECT_EQ(List_pop_back(list), nullptr);
    EXPECT_EQ(list->count, 0);

    List_push_back(list, &a);
    List_push_back(list, &b);
    List_push_back(list, &c);
    // Taking one value from each end of a, b, c leaves b as the single node, whose links must both
    // be null.
    EXPECT_EQ(List_pop_front(list), &a);
    EXPECT_EQ(List_pop_back(list), &c);
    EXPECT_EQ(Values(list), (std::vector<void*>{&b}));
    ExpectConsistent(list);
    List_destroy(list);
}

TEST(List, ClearFreesValuesAndSkipsNull)
{
    // Run under ASan/LSan: every malloc'd value must be freed by List_clear_destroy,
    // and the null value must not be passed to free.
    List* list = List_create();
    List_push_back(list, std::malloc(16));
    List_push_back(list, nullptr);
    List_push_front(list, std::malloc(32));
    List_clear_destroy(list);
}

TEST(List, MovingRecordsBetweenListsLikeAnImageQueue)
{
    List* freeList = List_create();
    List* filled = List_create();
    int records[4] = {0, 1, 2, 3};
    for (int& r : records)
        List_push_back(freeList, &r);

    // Take the second free record, fill it, move it.
    ListNode* node = freeList->first->next;
    // Only the record pointer crosses over, since List_push_back takes a value and not a node. The
    // second of four records moves, leaving records 0, 2 and 3 in their old order.
    void* record = List_remove(freeList, node);
    List_push_back(filled, record);
    EXPECT_EQ(freeList->count, 3);
    EXPECT_EQ(filled->count, 1);
    EXPECT_EQ(List_at(filled, 0), &records[1]);
    EXPECT_EQ(Values(freeList), (std::vector<void*>{&records[0], &records[2], &records[3]}));
    ExpectConsistent(freeList);
    List_destroy(freeList);
    List_destroy(filled);
}

} // namespace
