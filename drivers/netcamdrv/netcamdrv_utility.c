// SPDX-License-Identifier: GPL-2.0
/*
 * GigE filter driver: memory wrappers, list moves and the bounded packet copy.
 */
#include "netcamdrv_priv.h"

void *AOX_MemAllocWithTagNP(unsigned long size, u32 tag)
{
	return GigeMallocK(size);
}

void AOX_MemFree(void *block)
{
	GigeFreeK(block);
}

void *AOX_MemVAllocWithTagNP(unsigned long size, u32 tag)
{
	return GigeVmalloc(size);
}

void AOX_MemVFree(void *block, unsigned long size)
{
	GigeVfree(block, size);
}

void AOX_ZeroMemory(void *block, unsigned long len)
{
	GigeMemorySet(block, 0, len);
}

void AOX_MemCopy(void *dst, const void *src, unsigned long len)
{
	GigeMemoryCopy(dst, src, len);
}

u64 AOX_GetPacketTimestamp(void *pkt)
{
	return GigeTimestamp(pkt);
}

u32 AOX_GetPacketSize(void *pkt)
{
	return GigeTailToData(pkt);
}

/* Zeroed memory of any size, from a context that may sleep. */
void *AOX_MemAllocLarge(unsigned long size)
{
	return GigeKvzalloc(size);
}

void AOX_MemFreeLarge(void *block)
{
	if (block)
		GigeKvfree(block);
}

/* Lets go of a caller mapping; no lock held. Only the process the mapping
 * was made in can have it unmapped; any other process keeps it until it
 * unmaps it or exits, and its reference keeps the buffer's pages meanwhile.
 * The driver forgets it either way. */
void AOX_ReleaseUserMapping(unsigned long uaddr, unsigned long len, void *owner)
{
	if (uaddr && owner && owner == GigeCurrentMm())
		GigeMunmap(uaddr, len);
}

/*
 * One context decides for a call site at a time, and one that finds it busy
 * is left out and counted, never waits: a try, not a lock. Handlers reach
 * their call sites without the driver lock and with bottom halves on, so a
 * call site shared by the packet hook (softirq) and a handler can see the
 * hook interrupt the handler inside this function on the same CPU; a spin
 * there would wait for a context that cannot run until it ends. The packet
 * path prints nothing today; the rule holds for every call site all the
 * same, as handlers of several files meet at theirs.
 */
int GigeRatelimit(struct GigeRatelimitState *state)
{
	u64 now = GigeMilliseconds();
	u32 missed;
	int print = 0;

	if (__atomic_exchange_n(&state->busy, 1, __ATOMIC_ACQUIRE)) {
		__atomic_fetch_add(&state->missed, 1, __ATOMIC_RELAXED);
		return 0;
	}
	if (!state->begin || now - state->begin >= GIGE_RATELIMIT_MS) {
		missed = __atomic_exchange_n(&state->missed, 0, __ATOMIC_RELAXED);
		if (missed)
			GigeDebug(GIGE_WARNING "netcamdrv: %u messages suppressed\n", missed);
		state->begin = now ? now : 1;
		state->printed = 0;
	}
	if (state->printed < GIGE_RATELIMIT_BURST) {
		state->printed++;
		print = 1;
	} else {
		__atomic_fetch_add(&state->missed, 1, __ATOMIC_RELAXED);
	}
	__atomic_store_n(&state->busy, 0, __ATOMIC_RELEASE);
	return print;
}

/* The list module of the driver allocates zeroed memory through these. */
void *netcamdrv_zalloc(size_t size);
void netcamdrv_free(void *ptr);

void *netcamdrv_zalloc(size_t size)
{
	void *block = AOX_MemAllocWithTagNP(size, 0);

	if (block)
		AOX_ZeroMemory(block, size);
	return block;
}

void netcamdrv_free(void *ptr)
{
	AOX_MemFree(ptr);
}

/* A record keeps the node made for it when its queue was built for the
 * queue's whole life: a move unlinks that node from one list and links it
 * into the other. Nothing is allocated, so nothing can fail once the record
 * is found; the packet path moves records in softirq, where an atomic
 * allocation fails whenever memory is short. */
static void GigeListUnlink(List *list, ListNode *node)
{
	if (node->prev)
		node->prev->next = node->next;
	else
		list->first = node->next;
	if (node->next)
		node->next->prev = node->prev;
	else
		list->last = node->prev;
	node->next = NULL;
	node->prev = NULL;
	list->count--;
}

static void GigeListAppend(List *list, ListNode *node)
{
	node->prev = list->last;
	node->next = NULL;
	if (list->last)
		list->last->next = node;
	else
		list->first = node;
	list->last = node;
	list->count++;
}

static void GigeListRelink(List *from, ListNode *node, List *to)
{
	GigeListUnlink(from, node);
	GigeListAppend(to, node);
}

int MoveImageInfo(_ImageInfo *record, List *from, List *to)
{
	ListNode *node;

	if (!from || !to)
		return 0;
	for (node = from->first; node; node = node->next) {
		if (node->value == record) {
			GigeListRelink(from, node, to);
			return 1;
		}
	}
	return 0;
}

int MoveImageInfoWithID(u32 index, List *from, List *to, _ImageInfo **out)
{
	ListNode *node;

	if (!from || !to)
		return 0;
	for (node = from->first; node; node = node->next) {
		_ImageInfo *record = node->value;

		if (record && record->Index == index) {
			if (out)
				*out = record;
			GigeListRelink(from, node, to);
			return 1;
		}
	}
	return 0;
}

void ClearFilledList(struct GigEDevice *camera)
{
	if (!camera->filledList || !camera->freeList)
		return;
	while (camera->filledList->first)
		MoveImageInfo(camera->filledList->first->value, camera->filledList,
			      camera->freeList);
}

/* Copies len bytes at offset of the packet's data; 0 (nothing copied) when
 * the packet is shorter than that. */
int GetDataFromPacket(void *dst, void *pkt, u32 offset, u32 len)
{
	u32 tail = GigeTailToData(pkt);

	if (offset > tail || len > tail - offset)
		return 0;
	GigeMemoryMove(dst, (const u8 *)GigeGetSkbData(pkt) + offset, len);
	return 1;
}

/* The record at the head of the free list (the one being filled), or 0. */
_ImageInfo *GigEFreeHead(struct GigEDevice *camera)
{
	if (!camera->freeList || !camera->freeList->first)
		return NULL;
	return camera->freeList->first->value;
}

u16 GigeBe16(const u8 *p)
{
	return (u16)((p[0] << 8) | p[1]);
}

u32 GigeBe32(const u8 *p)
{
	return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3];
}
