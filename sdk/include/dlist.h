/*
 * List module: a doubly linked list of untyped pointers.
 *
 * Exported by libOpticore and built, from the same source, into the GigE
 * filter driver (where memory comes from the driver's allocator and there is
 * no List_at). No locking: callers serialise. Callers may walk a list from
 * first along next and read each node's value directly.
 */
#ifndef OVRA_DLIST_H
#define OVRA_DLIST_H

#if defined(__KERNEL__)
#include <linux/types.h>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef DLIST_KERNEL
#define DLIST_API
#else
#include "ovra_export.h"
#define DLIST_API OVRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ListNode
{
    struct _ListNode* next;
    struct _ListNode* prev;
    void* value;
} ListNode;

typedef struct _List
{
    int32_t count;
    ListNode* first;
    ListNode* last;
} List;

DLIST_API List* List_create(void);
DLIST_API void List_destroy(List* list);
DLIST_API void List_clear(List* list);
DLIST_API void List_clear_destroy(List* list);
DLIST_API int List_push_back(List* list, void* value);
DLIST_API int List_push_front(List* list, void* value);
#ifndef DLIST_KERNEL
DLIST_API void* List_at(List* list, int32_t index);
#endif
DLIST_API void* List_remove(List* list, ListNode* node);
DLIST_API void* List_pop_back(List* list);
DLIST_API void* List_pop_front(List* list);

#ifdef __cplusplus
}
#endif

#endif /* OVRA_DLIST_H */
