// SPDX-License-Identifier: GPL-2.0
/*
 * GigE filter driver: camera records, image queues, tunables and counters,
 * and the handlers of the 'K' requests.
 *
 * Every handler runs under the driver lock and drops it only around the
 * services that may sleep (mapping, unmapping, vmalloc, vfree). Whatever a
 * handler read before such a window is looked up again afterwards:
 * g_queueGeneration changes whenever a queue or a camera goes away, and a
 * handler that sees it changed undoes its own work and fails.
 */
#include "netcamdrv_priv.h"

struct GigEDevice *g_gigEDevices;
u32 g_gigEPort;
u32 g_ipAddress;
static u32 g_queueGeneration;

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
	return 0;
}

/* After a lock-release window: the camera is still registered and its queue
 * was not freed or rebuilt meanwhile. */
static int GigEStillValid(struct GigEDevice *camera, u32 ip, u32 generation)
{
	return DRV_READ_ONCE(g_queueGeneration) == generation && GigEFindDevice(ip) == camera;
}

static void GigEQueueGone(void)
{
	DRV_WRITE_ONCE(g_queueGeneration, g_queueGeneration + 1);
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

/* Releases the caller mapping of record n, dropping the lock around it. */
static void GigEDropUserMapping(struct GigEDevice *camera, u32 n)
{
	struct ImageAddrMapEntry *entry = &camera->imageAddrMap[n];
	unsigned long uaddr = entry->userMemAddr;
	u32 len = entry->mappedSize;

	if (!uaddr)
		return;
	entry->kernelMemAddr = 0;
	entry->mappedSize = 0;
	entry->userMemAddr = 0;
	GigeSpinUnlock();
	GigeMunmap(uaddr, len);
	GigeSpinLock();
}

/* Frees record n's kernel buffer: the record forgets it under the lock
 * first, so the packet path can never write into freed memory. */
static void GigEDropKernelBuffer(struct GigEDevice *camera, u32 n)
{
	_ImageInfo *record = &camera->imageInfo[n];
	void *buffer = (void *)(unsigned long)record->RawData;
	u32 size = record->RawDataSize;

	record->RawData = 0;
	record->RawDataSize = 0;
	if (!buffer)
		return;
	GigeSpinUnlock();
	GigeVfree(buffer, size);
	GigeSpinLock();
}

/* Queue freeing; lock held. The arrays are detached before any window. */
static void GigEFreeQueue(struct GigEDevice *camera)
{
	_ImageInfo *info = camera->imageInfo;
	struct ImageAddrMapEntry *map = camera->imageAddrMap;
	List *lists[3] = { camera->filledList, camera->freeList, camera->heldList };
	u32 count = camera->imageCount;
	u32 kernelBuffers = camera->kernelBuffers;
	u32 userBuffers = camera->userBuffersReady || camera->userBuffers;
	u32 n;

	GigEQueueGone();
	camera->imageInfo = 0;
	camera->imageAddrMap = 0;
	camera->filledList = 0;
	camera->freeList = 0;
	camera->heldList = 0;
	camera->kernelBuffers = 0;
	camera->userBuffersReady = 0;
	camera->waitingForUserBuffers = 0;
	camera->userBuffers = 0;
	camera->queueReady = 0;
	camera->blockId = 0;
	camera->payloadType = 0;

	for (n = 0; info && map && n < count; n++) {
		unsigned long uaddr = map[n].userMemAddr;
		void *kaddr = map[n].kernelMemAddr;
		void *buffer = (void *)(unsigned long)info[n].RawData;
		u32 mapped = map[n].mappedSize;
		u32 size = info[n].RawDataSize;

		AOX_ZeroMemory(&map[n], sizeof(map[n]));
		info[n].RawData = 0;
		info[n].RawDataSize = 0;
		GigeSpinUnlock();
		if (kernelBuffers) {
			if (uaddr)
				GigeMunmap(uaddr, mapped);
			if (buffer)
				GigeVfree(buffer, size);
		} else if (userBuffers && kaddr) {
			GigeVunmap(kaddr);
		}
		GigeSpinLock();
	}
	for (n = 0; n < 3; n++)
		List_destroy(lists[n]);
	if (info)
		AOX_MemFree(info);
	if (map)
		AOX_MemFree(map);
}

/* Queue building with camera->imageCount set; lock held. */
static int GigEBuildQueue(struct GigEDevice *camera)
{
	u32 count = camera->imageCount;
	u32 n;

	camera->takePacketSize = 0;
	camera->kernelBuffers = 0;
	camera->userBuffersReady = 0;
	camera->userBuffers = 0;
	camera->waitingForUserBuffers = 0;
	camera->userBufferCount = 0;
	camera->userBufferSize = 0;
	if (count > GIGE_MAX_IMAGE_COUNT)
		return 0;
	camera->filledList = List_create();
	camera->freeList = List_create();
	camera->heldList = List_create();
	if (!camera->filledList || !camera->freeList || !camera->heldList)
		goto fail;
	camera->imageInfo = AOX_MemAllocWithTagNP(count ? count * GIGE_IMAGEINFO_SIZE : 1, 0);
	camera->imageAddrMap = AOX_MemAllocWithTagNP(count ? count * sizeof(struct ImageAddrMapEntry) : 1, 0);
	if (!camera->imageInfo || !camera->imageAddrMap)
		goto fail;
	AOX_ZeroMemory(camera->imageInfo, count * GIGE_IMAGEINFO_SIZE);
	AOX_ZeroMemory(camera->imageAddrMap, count * sizeof(struct ImageAddrMapEntry));
	for (n = 0; n < count; n++) {
		camera->imageInfo[n].Index = n;
		if (List_push_back(camera->freeList, &camera->imageInfo[n]) != 0)
			goto fail;
	}
	camera->queueReady = 1;
	return 1;
fail:
	GigEFreeQueue(camera);
	return 0;
}

int GigEInitDevice(u32 ip, u32 hostAddress, u32 count)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	if (GigEFindDevice(ip))
		goto out;
	camera = AOX_MemAllocWithTagNP(sizeof(*camera), 0);
	if (!camera)
		goto out;
	AOX_ZeroMemory(camera, sizeof(*camera));
	camera->ipAddress = ip;
	camera->imageCount = count;
	if (!GigEBuildQueue(camera)) {
		AOX_MemFree(camera);
		goto out;
	}
	camera->kernelBuffers = 1;
	if (!InitPacketResendStructure(camera)) {
		GigEFreeQueue(camera);
		AOX_MemFree(camera);
		goto out;
	}
	camera->next = g_gigEDevices;
	g_gigEDevices = camera;
	ok = 1;
out:
	GigeSpinUnlock();
	GigeDebug("GigEInitDevice\n");
	return ok;
}

void GigEExitDevice(u32 ip)
{
	struct GigEDevice **link;
	struct GigEDevice *camera = 0;

	GigeSpinLock();
	WaitForDeviceReady(10);
	for (link = &g_gigEDevices; *link; link = &(*link)->next) {
		if ((*link)->ipAddress == ip) {
			camera = *link;
			*link = camera->next;
			break;
		}
	}
	if (camera) {
		GigEQueueGone();
		DRV_WRITE_ONCE(camera->resendActive, 0);
		Udelay(10);
		FreePacketResendStructure(camera);
		if (camera->queueReady || camera->imageInfo)
			GigEFreeQueue(camera);
		AOX_MemFree(camera);
	}
	DRV_WRITE_ONCE(g_isDeviceUsed, 0);
	GigeSpinUnlock();
	GigeDebug("GigEExitDevice\n");
}

/* Maps record n's kernel buffer into the caller unless the mapping in place
 * still fits; lock held, released around the mapping calls. */
static int GigEMapForCaller(void *ctx, struct GigEDevice *camera, u32 ip, u32 n)
{
	u32 generation = DRV_READ_ONCE(g_queueGeneration);
	_ImageInfo *record = &camera->imageInfo[n];
	struct ImageAddrMapEntry *entry = &camera->imageAddrMap[n];
	void *kaddr = (void *)(unsigned long)record->RawData;
	u32 size = record->RawDataSize;
	unsigned long uaddr;

	if (entry->userMemAddr && entry->kernelMemAddr == kaddr && entry->mappedSize == size)
		return 1;
	GigEDropUserMapping(camera, n);
	if (!GigEStillValid(camera, ip, generation))
		return 0;
	GigeDebug("ptrInfo->RawData %8x\n", (u32)(unsigned long)kaddr);
	GigeDebug("ptrInfo->RawDataSize %d\n", (int)size);
	if (!kaddr || !size)
		return 0;
	GigeSpinUnlock();
	uaddr = GigeMmapDo(ctx, 0, size, 0, kaddr);
	GigeSpinLock();
	if (!uaddr) {
		GigeDebug("device->imageAddrMap[i].userMemAddr == NULL\n");
		return 0;
	}
	if (!GigEStillValid(camera, ip, generation) ||
	    (void *)(unsigned long)record->RawData != kaddr || record->RawDataSize != size) {
		GigeSpinUnlock();
		GigeMunmap(uaddr, size);
		GigeSpinLock();
		return 0;
	}
	entry->kernelMemAddr = kaddr;
	entry->mappedSize = size;
	entry->userMemAddr = uaddr;
	return 1;
}

int GigEGetImageInfo(void *ctx, u32 ip, unsigned long userRecord)
{
	u8 copy[GIGE_IMAGEINFO_SIZE];
	struct GigEDevice *camera;
	_ImageInfo *record;
	u32 n;
	int ok = 0;

	GigeSpinLock();
	WaitForDeviceReady(10);
	camera = GigEFindDevice(ip);
	if (!camera || !userRecord || !camera->filledList || !camera->filledList->first)
		goto out;
	record = camera->filledList->first->value;
	n = record->Index;
	if (camera->kernelBuffers && !GigEMapForCaller(ctx, camera, ip, n))
		goto out;
	/* The record is copied here and handed to the caller after unlocking:
	 * a copy to the caller may fault and sleep. */
	AOX_MemCopy(copy, record, GIGE_IMAGEINFO_SIZE);
	((_ImageInfo *)copy)->RawData = (u64)camera->imageAddrMap[n].userMemAddr;
	ok = 1;
out:
	DRV_WRITE_ONCE(g_isDeviceUsed, 0);
	GigeSpinUnlock();
	if (ok)
		GigeCopyToUser(userRecord, copy, GIGE_IMAGEINFO_SIZE);
	return ok;
}

int GigEPopImage(u32 ip, u32 index)
{
	struct GigEDevice *camera;
	_ImageInfo *record;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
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

int GigEHoldImage(u32 ip, u32 index)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (!camera || !camera->filledList || !camera->filledList->first || index >= camera->imageCount)
		goto out;
	ok = MoveImageInfo(&camera->imageInfo[index], camera->filledList, camera->heldList);
	if (ok)
		camera->imageInfo[index].Held = 1;
out:
	GigeSpinUnlock();
	return ok;
}

int GigEClearImageBuffer(u32 ip)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (camera) {
		if (camera->filledList && camera->filledList->first)
			ClearFilledList(camera);
		ok = 1;
	}
	GigeSpinUnlock();
	return ok;
}

int GigEIsBufferEmpty(u32 ip)
{
	struct GigEDevice *camera;
	int empty = 1;

	GigeSpinLock();
	GigeDebug("in is buffer empty\n");
	camera = GigEFindDevice(ip);
	if (camera) {
		GigeDebug("device found, ip: %d\n", (int)ip);
		if (camera->filledList && camera->filledList->first) {
			GigeDebug("is empty = false\n");
			empty = 0;
		}
	}
	GigeSpinUnlock();
	return empty;
}

int GigEIsBufferFull(u32 ip)
{
	struct GigEDevice *camera;
	int full = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (camera && camera->freeList && !camera->freeList->first)
		full = 1;
	GigeSpinUnlock();
	return full;
}

void GigESetPort(u32 port)
{
	GigeSpinLock();
	DRV_WRITE_ONCE(g_gigEPort, port);
	GigeSpinUnlock();
	GigeDebug("GigESetPort\n");
}

u32 GigEGetPendingImagesCount(u32 ip)
{
	struct GigEDevice *camera;
	u32 count = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (camera && camera->filledList)
		count = (u32)camera->filledList->count;
	GigeSpinUnlock();
	return count;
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

void GigESetApiParameters(u32 id, u32 value)
{
	switch (id) {
	case 0xA001: DRV_WRITE_ONCE(g_maxImageSize, value); break;
	case 0xB001:
		DRV_WRITE_ONCE(g_enablePacketResend, (s32)value);
		GigeResendSwitchOffAll();
		break;
	case 0xB002: DRV_WRITE_ONCE(g_acceptIncompleteImage, (s32)value); break;
	case 0xB004: DRV_WRITE_ONCE(g_packetResendResponseTimeout, value); break;
	case 0xB005: DRV_WRITE_ONCE(g_maxResendPacketRetry, value); break;
	case 0xB006: DRV_WRITE_ONCE(g_maxMissingPacketWaiting, value); break;
	case 0xB007: DRV_WRITE_ONCE(g_maxNextPacketWaiting, value); break;
	case 0xB008: DRV_WRITE_ONCE(g_maxMissingPacketsCount, value); break;
	case 0xB009: DRV_WRITE_ONCE(g_maxNewImagesPending, (u16)value); break;
	case 0xB00A: DRV_WRITE_ONCE(g_maxNewPacketsPending, value); break;
	case 0xB00B: DRV_WRITE_ONCE(g_maxIncompletePackets, value); break;
	case 0xB666: GigEClearCounters(); break;
	case 0xB777: GigERestoreDefaults(); break;
	default: break;
	}
}

u64 GigEGetApiParameters(u32 id)
{
	switch (id) {
	case 0xA001: return DRV_READ_ONCE(g_maxImageSize);
	case 0xB001: return (u64)(__INT64_TYPE__)DRV_READ_ONCE(g_enablePacketResend);
	case 0xB002: return (u64)(__INT64_TYPE__)DRV_READ_ONCE(g_acceptIncompleteImage);
	case 0xB004: return DRV_READ_ONCE(g_packetResendResponseTimeout);
	case 0xB005: return DRV_READ_ONCE(g_maxResendPacketRetry);
	case 0xB006: return DRV_READ_ONCE(g_maxMissingPacketWaiting);
	case 0xB007: return DRV_READ_ONCE(g_maxNextPacketWaiting);
	case 0xB008: return DRV_READ_ONCE(g_maxMissingPacketsCount);
	case 0xB009: return DRV_READ_ONCE(g_maxNewImagesPending);
	case 0xB00A: return DRV_READ_ONCE(g_maxNewPacketsPending);
	case 0xB00B: return DRV_READ_ONCE(g_maxIncompletePackets);
	case 0xB101: return DRV_READ_ONCE64(g_counterMissingPackets);
	case 0xB102: return DRV_READ_ONCE64(g_counterPacketResends);
	case 0xB103: return DRV_READ_ONCE64(g_counterLostPackets);
	case 0xB104: return DRV_READ_ONCE64(g_counterLostBlocks);
	case 0xB105: return DRV_READ_ONCE64(g_counterIgnoredPackets);
	case 0xB106: return DRV_READ_ONCE64(g_counterIncompleteImages);
	case 0xB181: return DRV_READ_ONCE64(g_packetsAllDevicesTotal);
	case 0xB182: return DRV_READ_ONCE64(g_packetsUnknownDeviceTotal);
	case 0xB183: return DRV_READ_ONCE64(g_packetsAllDevicesLeader);
	case 0xB184: return DRV_READ_ONCE64(g_packetsAllDevicesPayload);
	case 0xB185: return DRV_READ_ONCE64(g_packetsAllDevicesTrailer);
	case 0xB186: return DRV_READ_ONCE64(g_packetsAllDevicesUnknown);
	default: return 0;
	}
}

u64 GigEGetDeviceStatistics(u32 ip, u32 id)
{
	struct GigEDevice *camera;
	u64 value = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (camera) {
		switch (id) {
		case 0xC001: value = camera->counterMissingPackets; break;
		case 0xC002: value = camera->counterPacketResends; break;
		case 0xC003: value = camera->counterLostPackets; break;
		case 0xC004: value = camera->counterLostBlocks; break;
		case 0xC005: value = camera->counterIgnoredPackets; break;
		case 0xC006: value = camera->counterIncompleteImages; break;
		default: break;
		}
	}
	GigeSpinUnlock();
	return value;
}

void GigESetDeviceParameters(u32 ip, u32 id, u32 value)
{
	struct GigEDevice *camera;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (camera && id == 0xC666) {
		camera->counterMissingPackets = 0;
		camera->counterPacketResends = 0;
		camera->counterLostPackets = 0;
		camera->counterLostBlocks = 0;
		camera->counterIgnoredPackets = 0;
		camera->counterIncompleteImages = 0;
	}
	GigeSpinUnlock();
}

int GigEDeviceInitParams(u32 ip)
{
	int ok;

	GigeSpinLock();
	ok = GigEFindDevice(ip) != 0;
	GigeSpinUnlock();
	return ok;
}

int GigEResetImageQueue(u32 ip)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (camera) {
		WaitForDeviceReady(10);
		if (camera->queueReady || camera->imageInfo)
			GigEFreeQueue(camera);
		DRV_WRITE_ONCE(g_isDeviceUsed, 0);
		ok = 1;
	}
	GigeSpinUnlock();
	return ok;
}

int GigEInitImageQueue(u32 ip, u32 count, u32 kernelBuffers)
{
	struct GigEDevice *camera;
	int ok = 0;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
	if (!camera)
		goto out;
	g_ipAddress = ip;
	if (camera->waitingForUserBuffers || camera->queueReady)
		goto out;
	camera->imageCount = count;
	if (!GigEBuildQueue(camera)) {
		camera->imageCount = 0;
		goto out;
	}
	camera->kernelBuffers = kernelBuffers ? 1 : 0;
	camera->waitingForUserBuffers = kernelBuffers ? 0 : 1;
	ok = 1;
out:
	GigeSpinUnlock();
	return ok;
}

int GigEAddToUserImageQueue(u32 ip, unsigned long buffer, u32 size)
{
	struct GigEDevice *camera;
	unsigned long pageoff = 0;
	u32 generation;
	void *kaddr;
	u32 n;

	GigeSpinLock();
	camera = GigEFindDevice(g_ipAddress);
	if (!camera || !camera->waitingForUserBuffers || !camera->imageInfo || !camera->imageAddrMap ||
	    camera->userBufferCount >= camera->imageCount || !buffer || !size)
		goto fail;
	ip = g_ipAddress;
	n = camera->userBufferCount;
	generation = DRV_READ_ONCE(g_queueGeneration);
	GigeSpinUnlock();
	kaddr = GigeVmapDo(buffer, size, &pageoff);
	if (!kaddr)
		return 0;
	GigeSpinLock();
	if (!GigEStillValid(camera, ip, generation) || camera->userBufferCount != n ||
	    pageoff + size < size) {
		GigeSpinUnlock();
		GigeVunmap(kaddr);
		return 0;
	}
	camera->imageAddrMap[n].kernelMemAddr = kaddr;
	camera->imageAddrMap[n].mappedSize = size + (u32)pageoff;
	camera->imageAddrMap[n].userMemAddr = buffer;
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
	return 0;
}

/* Kernel-buffer mode: gives record n a fresh buffer of size bytes. */
static int GigEReplaceKernelBuffer(struct GigEDevice *camera, u32 ip, u32 n, u32 size,
				   u32 generation)
{
	void *buffer;

	GigEDropUserMapping(camera, n);
	if (!GigEStillValid(camera, ip, generation))
		return 0;
	GigEDropKernelBuffer(camera, n);
	if (!size || !GigEStillValid(camera, ip, generation))
		return 0;
	GigeSpinUnlock();
	buffer = GigeVmalloc(size);
	GigeSpinLock();
	if (!buffer)
		return 0;
	/* The packet path may have given the record a buffer meanwhile. */
	if (!GigEStillValid(camera, ip, generation) || camera->imageInfo[n].RawData) {
		GigeSpinUnlock();
		GigeVfree(buffer, size);
		GigeSpinLock();
		return GigEStillValid(camera, ip, generation) && camera->imageInfo[n].RawDataSize == size;
	}
	camera->imageInfo[n].RawData = (u64)(unsigned long)buffer;
	camera->imageInfo[n].RawDataSize = size;
	return 1;
}

int GigEAllocateBuffers(u32 ip, u32 size)
{
	struct GigEDevice *camera;
	u32 generation;
	int ok = 0;
	u32 n;

	GigeSpinLock();
	camera = GigEFindDevice(ip);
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
	GigeDebug("GigEAllocateBuffers \n");
	ok = 1;
	generation = DRV_READ_ONCE(g_queueGeneration);
	for (n = 0; n < camera->imageCount; n++) {
		if (camera->imageInfo[n].RawData && camera->imageInfo[n].RawDataSize == size)
			continue;
		if (!GigEReplaceKernelBuffer(camera, ip, n, size, generation)) {
			ok = 0;
			if (!GigEStillValid(camera, ip, generation))
				break;
		}
	}
out:
	GigeSpinUnlock();
	return ok;
}

/* User-buffer mode: the attached size of the record being filled. */
u32 GigEUserBufferSizeOf(struct GigEDevice *camera, _ImageInfo *record)
{
	u32 n = record->Index;

	if (!camera->imageAddrMap || n >= camera->imageCount)
		return 0;
	return GigEUserBufferSize(camera, n);
}
