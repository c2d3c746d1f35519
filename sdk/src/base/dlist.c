/*
 * List module. The same source builds into libOpticore (process heap) and
 * into the GigE filter driver as the object dlist, where DLIST_KERNEL selects
 * the driver's zeroing allocator and leaves out List_at.
 */
#include "dlist.h"

#ifdef DLIST_KERNEL
void* netcamdrv_zalloc(size_t size);
void netcamdrv_free(void* ptr);
#define dlist_zalloc(size) netcamdrv_zalloc(size)
#define dlist_free(ptr) netcamdrv_free(ptr)
#else
#include <stdlib.h>
/* Both variants must return zeroed memory: a new list and new nodes rely on it for their null
   links and zero count. */
#define dlist_zalloc(size) calloc(1, (size))
#define dlist_free(ptr) free(ptr)
#endif

#ifndef NULL
#define NULL ((void*)0)
#endif

List* List_create(void)
{
    return (List*)dlist_zalloc(sizeof(List));
}

/* Frees the nodes and the list but not the values, which the caller must have taken or freed
   before. */
void List_destroy(List* list)
{
    ListNode* node;

    if (!list)
        return;
    node = list->first;
    while (node) {
        /* The link is read before the node that holds it is freed. */
        ListNode* next = node->next;

        dlist_free(node);
        node = next;
    }
    dlist_free(list);
}

/* Frees the values only: nodes and count stay, so the list can only be destroyed afterwards. */
void List_clear(List* list)
{
    ListNode* node;

    if (!list)
        return;
    for (node = list->first; node; node = node->next) {
        /* Values must come from the allocator that dlist_free matches, and one pointer must not be
           stored twice, or it would be freed twice. */
        if (node->value)
            dlist_free(node->value);
    }
}

void List_clear_destroy(List* list)
{
    /* Clearing comes first because it reaches the values through the nodes that List_destroy
       frees. */
    List_clear(list);
    List_destroy(list);
}

/* On -1 the list is unchanged and the value still belongs to the caller. The list itself must not
   be null. */
int List_push_back(List* list, void* value)
{
    ListNode* node = (ListNode*)dlist_zalloc(sizeof(ListNode));

    if (!node)
        return -1;
    node->value = value;
    /* first and last are either both null or both set, so testing one end is enough to detect an
       empty list. */
    if (list->last) {
        list->last->next = node;
        node->prev = list->last;
    } else {
        list->first = node;
    }
    list->last = node;
    list->count++;
    return 0;
}

int List_push_front(List* list, void* value)
{
    ListNode* node = (ListNode*)dlist_zalloc(sizeof(ListNode));

    if (!node)
        return -1;
    node->value = value;
    if (list->first) {
        list->first->prev = node;
        node->next = list->first;
    } else {
        list->last = node;
    }
    list->first = node;
    list->count++;
    return 0;
}

#ifndef DLIST_KERNEL
/* Walks from the front, so the cost grows with the index. NULL means a bad index or a stored null
   value. */
void* List_at(List* list, int32_t index)
{
    ListNode* node;
    int32_t i;

    if (!list || index < 0 || index >= list->count)
        return NULL;
    node = list->first;
    for (i = 0; node && i < index; i++)
        node = node->next;
    return node ? node->value : NULL;
}
#endif

/* The node must belong to this list, which is not checked. It is freed here, so a loop must fetch
   its next pointer beforehand; the value passes to the caller. */
void* List_remove(List* list, ListNode* node)
{
    void* value;

    if (node == list->first) {
        if (node == list->last) {
            list->first = NULL;
            list->last = NULL;
        } else {
            list->first = node->next;
            list->first->prev = NULL;
        }
    } else if (node == list->last) {
        list->last = node->prev;
        list->last->next = NULL;
    } else {
        node->next->prev = node->prev;
        node->prev->next = node->next;
    }
    list->count--;
    value = node->value;
    dlist_free(node);
    return value;
}

void* List_pop_back(List* list)
{
    /* An empty list gives NULL, just as a stored null value does; count tells them apart. */
    if (!list->last)
        return NULL;
    return List_remove(list, list->last);
}

void* List_pop_front(List* list)
{
    if (!list->first)
        return NULL;
    return List_remove(list, list->first);
}
