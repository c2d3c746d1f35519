// SPDX-License-Identifier: GPL-2.0
/*
 * GigE filter driver: camera records, image queues, tunables and counters,
 * and the handlers of the 'K' requests.
 *
 * Every handler runs under the request mutex of the open file it serves (no
 * other handler of that file runs meanwhile) and under the driver lock,
 * which it drops only around the services that may sleep (mapping,
 * unmapping, pinning, vmalloc, vfree). Handlers of other files run in those
 * windows, but they only link and unlink their own cameras in the list,
 * never one of this file's (see below), so only the packet hook and the
 * timer reach this file's cameras then, and those never add, remove or
 * rebuild a camera or a queue: what a handler read before such a window
 * (the camera, its queue, a record and its buffer) is what it finds after
 * it, and nothing is looked up again. The layer takes the file's own mutex
 * (the user-space host checks that it is the caller's file's).
 *
 * Camera records, queue arrays and resend rings are allocated before the lock
 * is taken and swapped in under it; whatever a handler takes out under the
 * lock it releases after dropping it. Caller mappings are unmapped only by a
 * request of the process they were made in.
 *
 * A camera belongs to the open file that registered it: a request that
 * names another file's camera is refused before anything is looked at, so
 * one opener can neither end, reset nor drain another's camera, nor have
 * another's image mapped into itself.
 */
#include "netcamdrv_priv.h"

struct GigEDevice *g_gigEDevices;

/* Tunables. */
#define DEF_MAX_IMAGE_SIZE 30000000u
#define DEF_ENABLE_PACKET_RESEND 1
#define DEF_ACCEPT_INCOMPLETE_IMAGE 0
#define DEF_RESPONSE_TIMEOUT 5000u
#define DEF_MAX_RESEND_RETRY 5u
#define DEF_MAX_MISSING_WAITING 0u
#define DEF_MAX_NEXT_WAITING 30u
#define DEF_MAX_MISSING_COUNT 100u
#define DEF_MAX_NEW_IMAGES 3u
#define DEF_MAX_NEW_PACKETS 500u
#define DEF_MAX_INCOMPLETE 5u

u32 g_maxImageSize = DEF_MAX_IMAGE_SIZE;
s32 g_enablePacketResend = DEF_ENABLE_PACKET_RESEND;
s32 g_acceptIncompleteImage = DEF_ACCEPT_INCOMPLETE_IMAGE;
u32 g_packetResendResponseTimeout = DEF_RESPONSE_TIMEOUT;
u32 g_maxResendPacketRetry = DEF_MAX_RESEND_RETRY;
u32 g_maxMissingPacketWaiting = DEF_MAX_MISSING_WAITING;
u32 g_maxNextPacketWaiting = DEF_MAX_NEXT_WAITING;
u32 g_maxMissingPacketsCount = DEF_MAX_MISSING_COUNT;
u16 g_maxNewImagesPending = DEF_MAX_NEW_IMAGES;
u32 g_maxNewPacketsPending = DEF_MAX_NEW_PACKETS;
u32 g_maxIncompletePackets = DEF_MAX_INCOMPLETE;

/* Counters. */
u64 g_counterMissingPackets;
u64 g_counterPacketResends;
u64 g_counterLostPackets;
u64 g_counterLostBlocks;
u64 g_counterIgnoredPackets;
u64 g_counterIncompleteImages;
u64 g_packetsAllDevicesTotal;
u64 g_packetsUnknownDeviceTotal;
u64 g_packetsAllDevicesLeader;
u64 g_packetsAllDevicesPayload;
u64 g_packetsAllDevicesTrailer;
u64 g_packetsAllDevicesUnknown;

struct GigEDevice *GigEFindDevice(u32 ip)
{
	struct GigEDevice *camera;

	for (camera = g_gigEDevices; camera; camera = camera->next)
		if (camera->ipAddress == ip)
			return camera;
	return NULL;
}

/* The camera ip for a request of this file; lock held. Another file's
 * camera is refused (*refused = -GIGE_EPERM, logged): the caller learns
 * nothing more about it. */
static struct GigEDevice *GigEFileDevice(struct GigEFile *file, u32 ip, int *refused)
{
	struct GigEDevice *camera = GigEFindDevice(ip);

	*refused = 0;
	if (!camera || camera->owner == file)
		return camera;
	*refused = -GIGE_EPERM;
	GigeLog(GIGE_WARNING "netcamdrv: camera %08x belongs to another opener\n", ip);
	return NULL;
}

/* Charges a driver buffer of size bytes to the file's bound and to the
 * locked-memory limit of the caller mm; no lock held. Returns 0, or
 * -GIGE_ENOMEM with nothing charged. */
static int GigEChargeBuffer(struct GigEFile *file, void *mm, u32 size)
{
	if (file->bufferBytes + size > GIGE_MAX_FILE_BUFFER_BYTES) {
		GigeLog(GIGE_WARNING "netcamdrv: image buffers of one opener would pass %u MiB\n",
			(u32)(GIGE_MAX_FILE_BUFFER_BYTES >> 20));
		return -GIGE_ENOMEM;
	}
	if (GigePinCharge(mm, size) != 0) {
		GigeLog(GIGE_WARNING
			"netcamdrv: image buffers would pass the locked-memory limit\n");
		return -GIGE_ENOMEM;
	}
	file->bufferBytes += size;
	return 0;
}

/* Gives back what GigEChargeBuffer charged; no lock held. */
static void GigEUnchargeBuffer(struct GigEFile *file, void *mm, u32 size)
{
	if (!mm)
		return;
	GigePinUncharge(mm, size);
	file->bufferBytes -= size;
}

/* Attached size of record n's caller buffer (user-buffer mode). */
static u32 GigEUserBufferSize(struct GigEDevice *camera, u32 n)
{
	struct ImageAddrMapEntry *entry = &camera->imageAddrMap[n];
	unsigned long offset;

	if (!entry->kernelMemAddr || !camera->imageInfo[n].RawData)
		return 0;
	offset = (unsigned long)camera->imageInfo[n].RawData - (unsigned long)entry->kernelMemAddr;
	return offset < entry->mappedSize ? entry->mappedSize - (u32)offset : 0;
}

/* Size of the buffer behind a record: the driver buffer in kernel-buffer
 * mode, the caller's attached buffer in user-buffer mode. */
u32 GigEBufferSizeOf(struct GigEDevice *camera, _ImageInfo *record)
{
	u32 n = record->Index;

	if (!camera->imageAddrMap || n >= camera->imageCount)
		return 0;
	if (camera->kernelBuffers)
		return camera->imageAddrMap[n].bufferSize;
	return GigEUserBufferSize(camera, n);
}

/* Lets go of the caller mapping of record n (kernel-buffer mode), dropping
 * the lock around the release. */
static void GigEDropUserMapping(struct GigEDevice *camera, u32 n) __must_hold(GigeDriverLock)
{
	struct ImageAddrMapEntry *entry = &camera->imageAddrMap[n];
	unsigned long uaddr = entry->userMemAddr;
	u32 len = entry->mappedSize;
	void *owner = entry->owner;

	if (!uaddr)
		return;
	entry->kernelMemAddr = NULL;
	entry->mappedSize = 0;
	entry->userMemAddr = 0;
	entry->owner = NULL;
	GigeSpinUnlock();
	AOX_ReleaseUserMapping(uaddr, len, owner);
	GigeSpinLock();
}

/* Frees record n's kernel buffer: the record forgets it under the lock
 * first, so the packet path can never write into freed memory. */
static void GigEDropKernelBuffer(struct GigEDevice *camera, u32 n) __must_hold(GigeDriverLock)
{
	_ImageInfo *record = &camera->imageInfo[n];
	void *buffer = (void *)(unsigned long)record->RawData;
	u32 size = camera->imageAddrMap[n].bufferSize;
	void *mm = camera->imageAddrMap[n].chargedMm;

	record->RawData = 0;
	record->RawDataSize = 0;
	camera->imageAddrMap[n].bufferSize = 0;
	camera->imageAddrMap[n].chargedMm = NULL;
	if (!buffer)
		return;
	GigeSpinUnlock();
	GigeVfree(buffer, size);
	GigEUnchargeBuffer(camera->owner, mm, size);
	GigeSpinLock();
}

/* A camera's image queue apart from the camera: built before the driver
 * lock is taken and released after it is dropped, because its arrays and
 * buffers are allocated and freed by services that may sleep. */
struct GigEQueue {
	u32 count;
	_ImageInfo *info;
	struct ImageAddrMapEntry *map;
	List *filled, *free, *held;
	u32 kernelBuffers;     /* info[n].RawData are driver buffers */
	u32 userBuffers;       /* map[n].kernelMemAddr are views of caller buffers */
	struct GigEFile *file; /* charged for the driver buffers */
};

/* Pins the caller's buffer [buffer, buffer + size) and charges it to the
 * caller's locked-memory limit; no lock held. Returns the kernel view, or 0
 * with nothing pinned or charged. */
static void *GigEPinCallerBuffer(void *mm, void __user *buffer, u32 size, unsigned long *pageoff)
{
	void *kaddr = GigeVmapDo(buffer, size, pageoff);

	if (!kaddr)
		return NULL;
	if (GigePinCharge(mm, size + *pageoff) == 0)
		return kaddr;
	GigeLog(GIGE_WARNING "netcamdrv: caller buffers would pass the locked-memory limit\n");
	GigeVunmap(kaddr);
	return NULL;
}

/* Undoes GigEPinCallerBuffer; no lock held. */
static void GigEUnpinCallerBuffer(void *mm, void *kaddr, u32 mappedSize)
{
	GigeVunmap(kaddr);
	GigePinUncharge(mm, mappedSize);
}

/* Releases a detached queue; no lock held. */
static void GigEQueueRelease(struct GigEQueue *queue)
{
	u32 n;

	for (n = 0; queue->info && queue->map && n < queue->count; n++) {
		struct ImageAddrMapEntry *entry = &queue->map[n];
		void *buffer = (void *)(unsigned long)queue->info[n].RawData;

		if (queue->kernelBuffers) {
			AOX_ReleaseUserMapping(entry->userMemAddr, entry->mappedSize, entry->owner);
			if (buffer) {
				GigeVfree(buffer, entry->bufferSize);
				GigEUnchargeBuffer(queue->file, entry->chargedMm,
						   entry->bufferSize);
			}
		} else if (queue->userBuffers && entry->kernelMemAddr) {
			GigEUnpinCallerBuffer(entry->owner, entry->kernelMemAddr,
					      entry->mappedSize);
		}
	}
	List_destroy(queue->filled);
	List_destroy(queue->free);
	List_destroy(queue->held);
	AOX_MemFreeLarge(queue->info);
	AOX_MemFreeLarge(queue->map);
	AOX_ZeroMemory(queue, sizeof(*queue));
}

/* Builds a queue of count records, all on the free list and without
 * buffers; no lock held. */
static int GigEQueueBuild(struct GigEQueue *queue, u32 count)
{
	u32 n;

	AOX_ZeroMemory(queue, sizeof(*queue));
	if (count > GIGE_MAX_IMAGE_COUNT)
		return 0;
	queue->count = count;
	queue->filled = List_create();
	queue->free = List_create();
	queue->held = List_create();
	queue->info = AOX_MemAllocLarge(count ? count * GIGE_IMAGEINFO_SIZE : 1);
	queue->map = AOX_MemAllocLarge(count ? count * sizeof(struct ImageAddrMapEntry) : 1);
	if (!queue->filled || !queue->free || !queue->held || !queue->info || !queue->map)
		goto fail;
	for (n = 0; n < count; n++) {
		queue->info[n].Index = n;
		if (List_push_back(queue->free, &queue->info[n]) != 0)
			goto fail;
	}
	return 1;
fail:
	GigEQueueRelease(queue);
	return 0;
}

/* Exchanges the camera's records and lists with the queue's; lock held.
 * The camera's mode flags are cleared (an installer sets its own) and it is
 * ready when it got records. */
static void GigEQueueSwap(struct GigEDevice *camera, struct GigEQueue *queue)
{
	struct GigEQueue old = {
		.count = camera->imageCount,
		.info = camera->imageInfo,
		.map = camera->imageAddrMap,
		.filled = camera->filledList,
		.free = camera->freeList,
		.held = camera->heldList,
		.kernelBuffers = camera->kernelBuffers,
		.userBuffers = camera->userBuffersReady || camera->userBuffers,
		.file = camera->owner,
	};

	camera->imageCount = queue->count;
	camera->imageInfo = queue->info;
	camera->imageAddrMap = queue->map;
	camera->filledList = queue->filled;
	camera->freeList = queue->free;
	camera->heldList = queue->held;
	camera->takePacketSize = 0;
	camera->kernelBuffers = 0;
	camera->userBuffersReady = 0;
	camera->userBuffers = 0;
	camera->waitingForUserBuffers = 0;
	camera->userBufferCount = 0;
	camera->userBufferSize = 0;
	camera->queueReady = queue->info != NULL;
	*queue = old;
}

/* Takes the camera's queue out into *queue; lock held. */
static void GigEQueueDetach(struct GigEDevice *camera, struct GigEQueue *queue)
{
	AOX_ZeroMemory(queue, sizeof(*queue));
	if (!camera->queueReady && !camera->imageInfo)
		return;
	GigEQueueSwap(camera, queue);
	camera->blockId = 0;
	camera->payloadType = 0;
}

int GigEInitDevice(struct GigEFile *file, u32 ip, u32 hostAddress, u32 count)
{
	struct GigEDevice *camera = AOX_MemAllocLarge(sizeof(*camera));
	struct GigEDevice *known;
	struct GigEQueue queue;
	int ok = 0;

	if (!camera)
		goto out;
	camera->ipAddress = ip;
	camera->owner = file;
	if (!GigEQueueBuild(&queue, count))
		goto free_camera;
	if (!InitPacketResendStructure(camera))
		goto free_queue;
	GigeSpinLock();
	known = GigEFileDevice(file, ip, &ok);
	if (!known && !ok) {
		GigEQueueSwap(camera, &queue);
		camera->kernelBuffers = 1;
		camera->next = g_gigEDevices;
		g_gigEDevices = camera;
		ok = 1;
	}
	GigeSpinUnlock();
	if (ok == 1)
		goto out;
	/* Another file's camera: that file keeps it. */
	if (ok)
		ok = -GIGE_EBUSY;
	FreePacketResendStructure(camera);
free_queue:
	GigEQueueRelease(&queue);
free_camera:
	AOX_MemFreeLarge(camera);
out:
	GigeLog(GIGE_INFO "GigEInitDevice\n");
	return ok;
}

int GigEExitDevice(struct GigEFile *file, u32 ip)
{
	struct GigEDevice **link;
	struct GigEDevice *camera = NULL;
	struct GigEQueue queue;
	int refused;

	GigeSpinLock();
	GigEFileDevice(file, ip, &refused);
	for (link = &g_gigEDevices; !refused && *link; link = &(*link)->next) {
		if ((*link)->ipAddress == ip) {
			camera = *link;
			*link = camera->next;
			break;
		}
	}
	if (camera) {
		DRV_WRITE_ONCE(camera->resendActive, 0);
		Udelay(10);
		GigEQueueDetach(camera, &queue);
	}
	GigeSpinUnlock();
	/* Unlinked: no other context reaches the camera any more. */
	if (camera) {
		FreePacketResendStructure(camera);
		GigEQueueRelease(&queue);
		AOX_MemFreeLarge(camera);
	}
	GigeLog(GIGE_INFO "GigEExitDevice\n");
	return refused ? refused : 1;
}

/* Maps record n's kernel buffer into the caller unless the mapping in place
 * still fits; lock held, released around the mapping calls. */
static int GigEMapForCaller(void *ctx, struct GigEDevice *camera, u32 n) __must_hold(GigeDriverLock)
{
	_ImageInfo *record = &camera->imageInfo[n];
	struct ImageAddrMapEntry *entry = &camera->imageAddrMap[n];
	void *kaddr = (void *)(unsigned long)record->RawData;
	u32 size = entry->bufferSize;
	void *mm = GigeCurrentMm();
	unsigned long uaddr;

	/* A mapping serves only the process it was made in. */
	if (entry->userMemAddr && entry->owner == mm && entry->kernelMemAddr == kaddr &&
	    entry->mappedSize == size)
		return 1;
	GigEDropUserMapping(camera, n);
	GigeLog(GIGE_INFO "ptrInfo->RawData %8x\n", (u32)(unsigned long)kaddr);
	GigeLog(GIGE_INFO "ptrInfo->RawDataSize %d\n", (int)record->RawDataSize);
	if (!kaddr || !size || !mm)
		return 0;
	GigeSpinUnlock();
	uaddr = GigeMmapDo(ctx, 0, size, 0, kaddr);
	GigeSpinLock();
	if (!uaddr) {
		GigeLog(GIGE_WARNING "device->imageAddrMap[i].userMemAddr == NULL\n");
		return 0;
	}
	entry->kernelMemAddr = kaddr;
	entry->mappedSize = size;
	entry->userMemAddr = uaddr;
	entry->owner = mm;
	return 1;
}

int GigEGetImageInfo(struct GigEFile *file, void *ctx, u32 ip, void __user *userRecord)
{
	u8 copy[GIGE_IMAGEINFO_SIZE];
	struct GigEDevice *camera;
	_ImageInfo *record;
	u32 n;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &ok);
	if (!camera || !userRecord || !camera->filledList || !camera->filledList->first)
		goto out;
	record = camera->filledList->first->value;
	n = record->Index;
	if (camera->kernelBuffers && !GigEMapForCaller(ctx, camera, n))
		goto out;
	/* The record is copied here and handed to the caller after unlocking:
	 * a copy to the caller may fault and sleep. */
	AOX_MemCopy(copy, record, GIGE_IMAGEINFO_SIZE);
	((_ImageInfo *)copy)->RawData = (u64)camera->imageAddrMap[n].userMemAddr;
	ok = 1;
out:
	GigeSpinUnlock();
	if (ok == 1 && GigeCopyToUser(userRecord, copy, GIGE_IMAGEINFO_SIZE))
		return -GIGE_EFAULT;
	return ok;
}

int GigEPopImage(struct GigEFile *file, u32 ip, u32 index)
{
	struct GigEDevice *camera;
	_ImageInfo *record;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &ok);
	if (!camera || !camera->imageInfo || index >= camera->imageCount)
		goto out;
	if ((!camera->filledList || !camera->filledList->first) &&
	    (!camera->heldList || !camera->heldList->first))
		goto out;
	record = &camera->imageInfo[index];
	/* The held mark stays set for the caller's copy; a record held once and
	 * refilled since is found in the other list. */
	if (record->Held)
		ok = MoveImageInfo(record, camera->heldList, camera->freeList) ||
		     MoveImageInfo(record, camera->filledList, camera->freeList);
	else
		ok = MoveImageInfo(record, camera->filledList, camera->freeList) ||
		     MoveImageInfo(record, camera->heldList, camera->freeList);
out:
	GigeSpinUnlock();
	return ok;
}

int GigEHoldImage(struct GigEFile *file, u32 ip, u32 index)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &ok);
	if (!camera || !camera->filledList || !camera->filledList->first ||
	    index >= camera->imageCount)
		goto out;
	ok = MoveImageInfo(&camera->imageInfo[index], camera->filledList, camera->heldList);
	if (ok)
		camera->imageInfo[index].Held = 1;
out:
	GigeSpinUnlock();
	return ok;
}

int GigEClearImageBuffer(struct GigEFile *file, u32 ip)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &ok);
	if (camera) {
		if (camera->filledList && camera->filledList->first)
			ClearFilledList(camera);
		ok = 1;
	}
	GigeSpinUnlock();
	return ok;
}

int GigEIsBufferEmpty(struct GigEFile *file, u32 ip)
{
	struct GigEDevice *camera;
	int empty = 1;
	int refused;

	GigeSpinLock();
	GigeLog(GIGE_INFO "in is buffer empty\n");
	camera = GigEFileDevice(file, ip, &refused);
	if (camera) {
		GigeLog(GIGE_INFO "device found, ip: %d\n", (int)ip);
		if (camera->filledList && camera->filledList->first) {
			GigeLog(GIGE_INFO "is empty = false\n");
			empty = 0;
		}
	}
	GigeSpinUnlock();
	return refused ? refused : empty;
}

int GigEIsBufferFull(struct GigEFile *file, u32 ip)
{
	struct GigEDevice *camera;
	int full = 0;
	int refused;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	if (camera && camera->freeList && !camera->freeList->first)
		full = 1;
	GigeSpinUnlock();
	return refused ? refused : full;
}

/* The port is the opener's own: it says where the stream of the cameras
 * this file registers arrives, and no other opener's cameras are affected
 * (two processes streaming at once each bind a port of their own). */
void GigESetPort(struct GigEFile *file, u32 port)
{
	GigeSpinLock();
	file->streamPort = port;
	GigeSpinUnlock();
	GigeLog(GIGE_INFO "GigESetPort\n");
}

struct GigEDevice *GigEStreamDevice(u32 ip, u32 port, int *streamPort)
{
	struct GigEDevice *camera;
	struct GigEDevice *found = NULL;

	*streamPort = 0;
	for (camera = g_gigEDevices; camera; camera = camera->next) {
		if (camera->owner->streamPort != port)
			continue;
		*streamPort = 1;
		if (camera->ipAddress == ip)
			found = camera;
	}
	return found;
}

int GigEGetPendingImagesCount(struct GigEFile *file, u32 ip, u32 *count)
{
	struct GigEDevice *camera;
	int refused;

	*count = 0;
	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	if (camera && camera->filledList)
		*count = (u32)camera->filledList->count;
	GigeSpinUnlock();
	return refused ? refused : 1;
}

static void GigEClearCounters(void)
{
	DRV_WRITE_ONCE64(g_counterMissingPackets, 0);
	DRV_WRITE_ONCE64(g_counterPacketResends, 0);
	DRV_WRITE_ONCE64(g_counterLostPackets, 0);
	DRV_WRITE_ONCE64(g_counterLostBlocks, 0);
	DRV_WRITE_ONCE64(g_counterIgnoredPackets, 0);
	DRV_WRITE_ONCE64(g_counterIncompleteImages, 0);
	DRV_WRITE_ONCE64(g_packetsAllDevicesTotal, 0);
	DRV_WRITE_ONCE64(g_packetsUnknownDeviceTotal, 0);
	DRV_WRITE_ONCE64(g_packetsAllDevicesLeader, 0);
	DRV_WRITE_ONCE64(g_packetsAllDevicesPayload, 0);
	DRV_WRITE_ONCE64(g_packetsAllDevicesTrailer, 0);
	DRV_WRITE_ONCE64(g_packetsAllDevicesUnknown, 0);
}

static void GigERestoreDefaults(void)
{
	DRV_WRITE_ONCE(g_enablePacketResend, 0);
	GigeResendSwitchOffAll();
	DRV_WRITE_ONCE(g_maxImageSize, DEF_MAX_IMAGE_SIZE);
	DRV_WRITE_ONCE(g_acceptIncompleteImage, DEF_ACCEPT_INCOMPLETE_IMAGE);
	DRV_WRITE_ONCE(g_packetResendResponseTimeout, DEF_RESPONSE_TIMEOUT);
	DRV_WRITE_ONCE(g_maxResendPacketRetry, DEF_MAX_RESEND_RETRY);
	DRV_WRITE_ONCE(g_maxMissingPacketWaiting, DEF_MAX_MISSING_WAITING);
	DRV_WRITE_ONCE(g_maxNextPacketWaiting, DEF_MAX_NEXT_WAITING);
	DRV_WRITE_ONCE(g_maxMissingPacketsCount, DEF_MAX_MISSING_COUNT);
	DRV_WRITE_ONCE(g_maxNewImagesPending, DEF_MAX_NEW_IMAGES);
	DRV_WRITE_ONCE(g_maxNewPacketsPending, DEF_MAX_NEW_PACKETS);
	DRV_WRITE_ONCE(g_maxIncompletePackets, DEF_MAX_INCOMPLETE);
	DRV_WRITE_ONCE(g_enablePacketResend, DEF_ENABLE_PACKET_RESEND);
}

int GigESetApiParameters(u32 id, u32 value)
{
	if (!GigeCallerMayTune())
		return -GIGE_EPERM;
	switch (id) {
	case 0xA001:
		DRV_WRITE_ONCE(g_maxImageSize, value);
		break;
	case 0xB001:
		DRV_WRITE_ONCE(g_enablePacketResend, (s32)value);
		GigeResendSwitchOffAll();
		break;
	case 0xB002:
		DRV_WRITE_ONCE(g_acceptIncompleteImage, (s32)value);
		break;
	case 0xB004:
		DRV_WRITE_ONCE(g_packetResendResponseTimeout, value);
		break;
	case 0xB005:
		DRV_WRITE_ONCE(g_maxResendPacketRetry, value);
		break;
	case 0xB006:
		DRV_WRITE_ONCE(g_maxMissingPacketWaiting, value);
		break;
	case 0xB007:
		DRV_WRITE_ONCE(g_maxNextPacketWaiting, value);
		break;
	case 0xB008:
		DRV_WRITE_ONCE(g_maxMissingPacketsCount, value);
		break;
	case 0xB009:
		DRV_WRITE_ONCE(g_maxNewImagesPending, (u16)value);
		break;
	case 0xB00A:
		DRV_WRITE_ONCE(g_maxNewPacketsPending, value);
		break;
	case 0xB00B:
		DRV_WRITE_ONCE(g_maxIncompletePackets, value);
		break;
	case 0xB666:
		GigEClearCounters();
		break;
	case 0xB777:
		GigERestoreDefaults();
		break;
	default:
		break;
	}
	return 1;
}

u64 GigEGetApiParameters(u32 id)
{
	switch (id) {
	case 0xA001:
		return DRV_READ_ONCE(g_maxImageSize);
	case 0xB001:
		return (u64)(__INT64_TYPE__)DRV_READ_ONCE(g_enablePacketResend);
	case 0xB002:
		return (u64)(__INT64_TYPE__)DRV_READ_ONCE(g_acceptIncompleteImage);
	case 0xB004:
		return DRV_READ_ONCE(g_packetResendResponseTimeout);
	case 0xB005:
		return DRV_READ_ONCE(g_maxResendPacketRetry);
	case 0xB006:
		return DRV_READ_ONCE(g_maxMissingPacketWaiting);
	case 0xB007:
		return DRV_READ_ONCE(g_maxNextPacketWaiting);
	case 0xB008:
		return DRV_READ_ONCE(g_maxMissingPacketsCount);
	case 0xB009:
		return DRV_READ_ONCE(g_maxNewImagesPending);
	case 0xB00A:
		return DRV_READ_ONCE(g_maxNewPacketsPending);
	case 0xB00B:
		return DRV_READ_ONCE(g_maxIncompletePackets);
	case 0xB101:
		return DRV_READ_ONCE64(g_counterMissingPackets);
	case 0xB102:
		return DRV_READ_ONCE64(g_counterPacketResends);
	case 0xB103:
		return DRV_READ_ONCE64(g_counterLostPackets);
	case 0xB104:
		return DRV_READ_ONCE64(g_counterLostBlocks);
	case 0xB105:
		return DRV_READ_ONCE64(g_counterIgnoredPackets);
	case 0xB106:
		return DRV_READ_ONCE64(g_counterIncompleteImages);
	case 0xB181:
		return DRV_READ_ONCE64(g_packetsAllDevicesTotal);
	case 0xB182:
		return DRV_READ_ONCE64(g_packetsUnknownDeviceTotal);
	case 0xB183:
		return DRV_READ_ONCE64(g_packetsAllDevicesLeader);
	case 0xB184:
		return DRV_READ_ONCE64(g_packetsAllDevicesPayload);
	case 0xB185:
		return DRV_READ_ONCE64(g_packetsAllDevicesTrailer);
	case 0xB186:
		return DRV_READ_ONCE64(g_packetsAllDevicesUnknown);
	default:
		return 0;
	}
}

int GigEGetDeviceStatistics(struct GigEFile *file, u32 ip, u32 id, u64 *answer)
{
	struct GigEDevice *camera;
	u64 value = 0;
	int refused;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	if (camera) {
		switch (id) {
		case 0xC001:
			value = camera->counterMissingPackets;
			break;
		case 0xC002:
			value = camera->counterPacketResends;
			break;
		case 0xC003:
			value = camera->counterLostPackets;
			break;
		case 0xC004:
			value = camera->counterLostBlocks;
			break;
		case 0xC005:
			value = camera->counterIgnoredPackets;
			break;
		case 0xC006:
			value = camera->counterIncompleteImages;
			break;
		default:
			break;
		}
	}
	GigeSpinUnlock();
	*answer = value;
	return refused ? refused : 1;
}

int GigESetDeviceParameters(struct GigEFile *file, u32 ip, u32 id, u32 value)
{
	struct GigEDevice *camera;
	int refused;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	if (camera && id == 0xC666) {
		camera->counterMissingPackets = 0;
		camera->counterPacketResends = 0;
		camera->counterLostPackets = 0;
		camera->counterLostBlocks = 0;
		camera->counterIgnoredPackets = 0;
		camera->counterIncompleteImages = 0;
	}
	GigeSpinUnlock();
	return refused ? refused : 1;
}

int GigEDeviceInitParams(struct GigEFile *file, u32 ip)
{
	struct GigEDevice *camera;
	int refused;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	GigeSpinUnlock();
	return refused ? refused : camera != NULL;
}

int GigEResetImageQueue(struct GigEFile *file, u32 ip)
{
	struct GigEDevice *camera;
	struct GigEQueue queue;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &ok);
	if (camera) {
		GigEQueueDetach(camera, &queue);
		ok = 1;
	}
	GigeSpinUnlock();
	if (ok == 1)
		GigEQueueRelease(&queue);
	return ok;
}

int GigEInitImageQueue(struct GigEFile *file, u32 ip, u32 count, u32 kernelBuffers)
{
	struct GigEDevice *camera;
	struct GigEQueue queue;
	int built = GigEQueueBuild(&queue, count);
	int ok = 0;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &ok);
	if (!camera)
		goto out;
	if (!built || camera->waitingForUserBuffers || camera->queueReady)
		goto out;
	GigEQueueSwap(camera, &queue);
	camera->kernelBuffers = kernelBuffers ? 1 : 0;
	camera->waitingForUserBuffers = kernelBuffers ? 0 : 1;
	ok = 1;
out:
	GigeSpinUnlock();
	if (built && ok != 1)
		GigEQueueRelease(&queue);
	return ok;
}

/* Attaches the caller's buffer to the next record of camera ip's queue
 * waiting for them. A buffer is at most GIGE_MAX_BUFFER_SIZE, and every
 * pinned page counts against the caller's RLIMIT_MEMLOCK: without both a
 * caller could pin 4 GiB for each of GIGE_MAX_IMAGE_COUNT records. The
 * camera is the one the request names, never the last one some opener
 * built a queue for. */
int GigEAddToUserImageQueue(struct GigEFile *file, u32 ip, void __user *buffer, u32 size)
{
	struct GigEDevice *camera;
	unsigned long pageoff = 0;
	u32 mapped;
	void *kaddr, *mm;
	int refused;
	u32 n;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	if (!camera || !camera->waitingForUserBuffers || !camera->imageInfo ||
	    !camera->imageAddrMap || camera->userBufferCount >= camera->imageCount || !buffer ||
	    !size || size > GIGE_MAX_BUFFER_SIZE)
		goto fail;
	mm = GigeCurrentMm();
	if (!mm)
		goto fail;
	n = camera->userBufferCount;
	GigeSpinUnlock();
	kaddr = GigEPinCallerBuffer(mm, buffer, size, &pageoff);
	if (!kaddr)
		return 0;
	/* Below 512 MiB plus a page: no wrap. */
	mapped = size + (u32)pageoff;
	GigeSpinLock();
	camera->imageAddrMap[n].kernelMemAddr = kaddr;
	camera->imageAddrMap[n].mappedSize = mapped;
	camera->imageAddrMap[n].userMemAddr = (unsigned long)buffer;
	camera->imageAddrMap[n].owner = mm;
	camera->imageInfo[n].RawData = (u64)((unsigned long)kaddr + pageoff);
	camera->userBufferCount = n + 1;
	camera->userBufferSize = size;
	camera->userBuffers = 1;
	if (camera->userBufferCount == camera->imageCount) {
		camera->userBuffersReady = 1;
		camera->waitingForUserBuffers = 0;
	}
	GigeSpinUnlock();
	return 1;
fail:
	GigeSpinUnlock();
	return refused;
}

/* Allocates a driver buffer of size bytes charged to the file and to the
 * caller mm; no lock held. Returns the buffer, or 0 with *refused set to
 * -GIGE_ENOMEM when the charge was refused or the system had no memory for
 * it; then nothing is allocated or charged. */
static void *GigEChargedBuffer(struct GigEFile *file, void *mm, u32 size, int *refused)
{
	void *buffer;

	*refused = GigEChargeBuffer(file, mm, size);
	if (*refused)
		return NULL;
	buffer = GigeVmalloc(size);
	if (!buffer) {
		GigEUnchargeBuffer(file, mm, size);
		GigeLog(GIGE_WARNING "netcamdrv: no memory for an image buffer of %u bytes\n",
			size);
		*refused = -GIGE_ENOMEM;
	}
	return buffer;
}

/* Kernel-buffer mode: gives record n a fresh buffer of size bytes, charged
 * to the caller. Returns 1, 0, or -GIGE_ENOMEM when the charge was
 * refused or the allocation failed. */
static int GigEReplaceKernelBuffer(struct GigEDevice *camera, u32 n, u32 size)
	__must_hold(GigeDriverLock)
{
	struct GigEFile *file = camera->owner;
	void *mm = GigeCurrentMm();
	void *buffer;
	int refused;

	GigEDropUserMapping(camera, n);
	GigEDropKernelBuffer(camera, n);
	if (!size || size > GIGE_MAX_BUFFER_SIZE || !mm)
		return 0;
	GigeSpinUnlock();
	buffer = GigEChargedBuffer(file, mm, size, &refused);
	GigeSpinLock();
	if (!buffer)
		return refused;
	camera->imageInfo[n].RawData = (u64)(unsigned long)buffer;
	camera->imageInfo[n].RawDataSize = size;
	camera->imageAddrMap[n].bufferSize = size;
	camera->imageAddrMap[n].chargedMm = mm;
	return 1;
}

/* Kernel-buffer mode: every record gets a buffer of size bytes. The
 * buffers are charged to the caller: past the file's bound or the caller's
 * locked-memory limit, or when the system has no memory for one, the
 * request is refused with -GIGE_ENOMEM at once: the later records are not
 * tried (each would only be refused again, with a charge and a log line),
 * and the records without a buffer stay so. */
int GigEAllocateBuffers(struct GigEFile *file, u32 ip, u32 size)
{
	struct GigEDevice *camera;
	int refused = 0;
	int ok = 0;
	int r;
	u32 n;

	GigeSpinLock();
	camera = GigEFileDevice(file, ip, &refused);
	if (!camera || !camera->imageInfo)
		goto out;
	if (!camera->kernelBuffers) {
		if (!camera->userBuffersReady)
			goto out;
		/* Never more than the caller's own buffer of each record. */
		for (n = 0; n < camera->imageCount; n++)
			if (size > GigEUserBufferSize(camera, n))
				goto out;
		for (n = 0; n < camera->imageCount; n++)
			camera->imageInfo[n].RawDataSize = size;
		ok = 1;
		goto out;
	}
	GigeLog(GIGE_INFO "GigEAllocateBuffers \n");
	ok = 1;
	for (n = 0; n < camera->imageCount; n++) {
		if (camera->imageInfo[n].RawData && camera->imageAddrMap[n].bufferSize == size) {
			camera->imageInfo[n].RawDataSize = size;
			continue;
		}
		r = GigEReplaceKernelBuffer(camera, n, size);
		if (r < 0) {
			refused = r;
			break;
		}
		if (r != 1)
			ok = 0;
	}
out:
	GigeSpinUnlock();
	return refused ? refused : ok;
}

void GigEOpenFile(struct GigEFile *file)
{
	AOX_ZeroMemory(file, sizeof(*file));
}

/* The file goes: every camera it registered goes with it, so no camera is
 * ever left that no opener can reach. */
void GigEReleaseFile(struct GigEFile *file)
{
	struct GigEDevice *camera;
	u32 ip;

	for (;;) {
		GigeSpinLock();
		for (camera = g_gigEDevices; camera && camera->owner != file; camera = camera->next)
			;
		ip = camera ? camera->ipAddress : 0;
		GigeSpinUnlock();
		if (!camera)
			break;
		GigEExitDevice(file, ip);
	}
}
