/* SPDX-License-Identifier: GPL-2.0 */
/*
 * GigE filter driver: the contract between the driver logic and the
 * kernel-facing layer that links it into a module (or, in user space, into a
 * test harness).
 *
 * The logic is plain freestanding C: it calls only the services declared
 * here (plus memcpy/memset, which the compiler may emit for struct copies)
 * and never sleeps on its own. The layer
 *   - provides the services and the layer-owned globals below;
 *   - runs the packet hook, the timer tick and the handlers' locked sections
 *     mutually exclusive (GigeSpinLock is that exclusion): a handler that
 *     holds the lock has nothing to wait for, so the logic keeps no
 *     "device in use" flag and waits for no device to be ready;
 *   - runs the request handlers (GigEInitDevice ... GigEAllocateBuffers) of
 *     one open file one at a time, each for its whole run, under a request
 *     mutex of that file taken outside the driver lock (the module's ioctl
 *     takes the file's own, as usb-skeleton takes its io_mutex per
 *     device). Handlers of different files run at once: one opener's
 *     request 19 may allocate and zero a lot of memory, and no other opener
 *     waits for it. A handler drops the driver lock only around services
 *     that may sleep; while it is out, the packet hook, the timer and other
 *     files' handlers may run. The hook and the timer never add, remove or
 *     rebuild a camera or a queue, and another file's handlers only link
 *     and unlink cameras of their own in the list (under the lock), never
 *     one of this file's (a camera belongs to the file that registered it),
 *     so nothing another context does changes what the handler read before
 *     the window: the handler goes on with it and looks nothing up again.
 *     That is why a camera carries no queue generation to compare after a
 *     window (no context could have changed it), and why the mutex must be
 *     the file's own (the user-space layer checks the caller's file's is
 *     held, not some other's). What stays driver-wide (the camera list, the
 *     tunables, the counters) is read and written under the driver lock or
 *     with single atomic moves;
 *   - presents every packet with its UDP header at one fixed offset, because
 *     stored packets are replayed with the offset of the packet that is being
 *     processed when they are replayed;
 *   - reads the camera records (g_gigEDevices, GigEDevice.ipAddress, next,
 *     timerKey), the missing-packet entries and the stored-packet ring, so the
 *     field orders below are part of the contract.
 *
 * Senders are identified by their source IPv4 address only. That is how the
 * library registers cameras; a host on the same segment can spoof it.
 */
#ifndef NETCAMDRV_LAYER_H
#define NETCAMDRV_LAYER_H

#include "OpticoreRecords.h"
#include "dlist.h"

#if !defined(__KERNEL__)
typedef __UINT8_TYPE__ u8;
typedef __UINT16_TYPE__ u16;
typedef __UINT32_TYPE__ u32;
typedef __UINT64_TYPE__ u64;
typedef __INT16_TYPE__ s16;
typedef __INT32_TYPE__ s32;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel's annotations for sparse (make C=1): caller addresses are
 * __user pointers, never dereferenced by the logic, and the lock wrappers
 * say what they take and give back. Empty outside the kernel build. */
#ifndef __user
#define __user
#endif
#ifndef __acquires
#define __acquires(x)
#define __releases(x)
#define __must_hold(x)
#endif

/* The kernel's error numbers the logic returns, negated. */
#if defined(__KERNEL__)
#include <linux/errno.h>
#define GIGE_EPERM EPERM
#define GIGE_ENOMEM ENOMEM
#define GIGE_EFAULT EFAULT
#define GIGE_EBUSY EBUSY
#else
#define GIGE_EPERM 1
#define GIGE_ENOMEM 12
#define GIGE_EFAULT 14
#define GIGE_EBUSY 16
#endif

/* Shared state between the packet path, the timer and the request threads is
 * read and written through these: plain moves in a kernel, and a data-race-
 * free access for the user-space sanitizers. */
#define DRV_READ_ONCE(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)
#define DRV_WRITE_ONCE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELAXED)
/* 64-bit counters: a 32-bit kernel has no 64-bit atomic move (it would call
 * __atomic_load_8), and a torn read of a statistics counter is harmless. */
#if __SIZEOF_POINTER__ == 8
#define DRV_READ_ONCE64(x) DRV_READ_ONCE(x)
#define DRV_WRITE_ONCE64(x, v) DRV_WRITE_ONCE(x, v)
#else
#define DRV_READ_ONCE64(x) (*(volatile u64 *)&(x))
#define DRV_WRITE_ONCE64(x, v) (*(volatile u64 *)&(x) = (v))
#endif

/* ------------------------------------------------------------------------
 * Layer services (called by the logic)
 *
 * Contexts. The packet hook and the timer run in softirq; the handlers run
 * in the requesting process and may sleep, except while they hold the driver
 * lock. Services marked "may sleep" are called only from a handler without
 * the lock. The others may be called anywhere.
 * ------------------------------------------------------------------------ */
/* Small allocations that never sleep (kmalloc GFP_ATOMIC): records of the
 * list module and the like, never more than a page. */
void *GigeMallocK(unsigned long size);
void GigeFreeK(void *block);
/* Zeroed allocations of any size (kvzalloc GFP_KERNEL): queue arrays, resend
 * rings, camera records. May sleep; so may their release. */
void *GigeKvzalloc(unsigned long size);
void GigeKvfree(void *block);
/* Image buffers (vmalloc_user). May sleep. A buffer mapped into a caller is
 * referenced by every mapping of it (vm_ops open/close): GigeVfree drops the
 * driver's reference, and the pages go with the last one. */
void *GigeVmalloc(unsigned long size);
void GigeVfree(void *block, unsigned long size);

/* The address space of the process the running request serves (current->mm),
 * compared only, never dereferenced; 0 outside a request. */
void *GigeCurrentMm(void);
/* Maps len bytes of the kernel buffer kaddr into the caller identified by
 * ctx; returns the caller address or 0. May sleep. */
unsigned long GigeMmapDo(void *ctx, unsigned long addr, unsigned long len, unsigned long pgoff,
			 void *kaddr);
/* Unmaps a mapping made by GigeMmapDo. Only in a request of the process the
 * mapping was made in (GigeCurrentMm() equal to the one recorded then); the
 * layer leaves the address alone unless it still holds that buffer's
 * mapping. May sleep. */
void GigeMunmap(unsigned long uaddr, unsigned long len);
/* Maps the caller's buffer [uaddr, uaddr + len) into the kernel; returns the
 * kernel address of the page holding uaddr and its offset in that page.
 * May sleep, and so may GigeVunmap. */
void *GigeVmapDo(void __user *uaddr, unsigned long len, unsigned long *pageoff);
void GigeVunmap(void *kaddr);
/* Memory a caller makes the kernel hold for it (its pinned buffers, and the
 * driver image buffers that are mapped into it and can never be swapped) is
 * charged to the RLIMIT_MEMLOCK of the process that asked for it, as
 * account_locked_vm(mm, pages, true) charges it (a process with
 * CAP_IPC_LOCK is not limited): len bytes from the start of the first page,
 * rounded up to whole pages. GigePinCharge returns 0, or -GIGE_ENOMEM
 * when the charge would pass the limit. mm is a GigeCurrentMm value; the
 * layer keeps that address space alive (mmgrab) until GigePinUncharge gives
 * back the same charge, which any context that may sleep can do. Both may
 * sleep. */
int GigePinCharge(void *mm, unsigned long len) __attribute__((warn_unused_result));
void GigePinUncharge(void *mm, unsigned long len);

/* The caller of the running request may change what acts on every opener
 * of the driver, as a tunable of the whole network stack needs
 * (capable(CAP_NET_ADMIN)): 1 or 0. */
int GigeCallerMayTune(void);

/* copy_to_user: returns the number of bytes NOT copied (0 on success), and
 * its result must be looked at, as the kernel's __must_check demands: a
 * caller address that faults is the request's failure (-GIGE_EFAULT). May
 * sleep (the caller's page may have to be faulted in). */
unsigned long GigeCopyToUser(void __user *uaddr, const void *src, unsigned long len)
	__attribute__((warn_unused_result));
void GigeMemoryCopy(void *dst, const void *src, unsigned long len);
void GigeMemoryMove(void *dst, const void *src, unsigned long len);
void GigeMemorySet(void *dst, int byte, unsigned long len);

void *GigeGetSkbData(void *pkt);
u32 GigeTailToData(void *pkt);
u64 GigeTimestamp(void *pkt);
void GigeKfreeSkb(void *pkt);

void GigeSpinLock(void) __acquires(GigeDriverLock);
void GigeSpinUnlock(void) __releases(GigeDriverLock);
void Udelay(u32 us);
/* A monotonic clock in milliseconds (jiffies). */
u64 GigeMilliseconds(void);

/* Driver messages, like printk: every format starts with its level. */
void GigeDebug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#define GIGE_SOH "\001"
#define GIGE_ERR GIGE_SOH "3"
#define GIGE_WARNING GIGE_SOH "4"
#define GIGE_INFO GIGE_SOH "6"
#define GIGE_DEBUG GIGE_SOH "7"

/* Messages are rate-limited per call site as printk_ratelimited does: at
 * most GIGE_RATELIMIT_BURST in every GIGE_RATELIMIT_MS; the ones left out
 * are counted and reported with the next one that is printed. Handlers of
 * several files may reach one call site at once: one context decides at a
 * time (busy), and one that finds another deciding is left out, as the
 * kernel's ratelimit leaves out a caller that misses its trylock. */
#define GIGE_RATELIMIT_MS 5000u
#define GIGE_RATELIMIT_BURST 10u
struct GigeRatelimitState {
	u64 begin;
	u32 printed;
	u32 missed;
	u32 busy;
};
int GigeRatelimit(struct GigeRatelimitState *state);
#define GigeLog(fmt, ...)                                                                          \
	do {                                                                                       \
		static struct GigeRatelimitState gige_log_state;                                   \
		if (GigeRatelimit(&gige_log_state))                                                \
			GigeDebug(fmt, ##__VA_ARGS__);                                             \
	} while (0)

struct GigEDevice;
struct MissingPacketEntry;
int DoPacketResend(struct GigEDevice *camera, struct MissingPacketEntry *entry, u32 repeat);
int DoAddToStoredPacketsBuffer(void *pkt, struct GigEDevice *camera, u32 udpoff, u32 len,
			       const u32 hdr[2]);

/* Layer-owned globals. */
extern u64 g_packetsAllDevicesTotal_PtReceive;
extern u64 g_packetsAllDevicesTotal_PtReceivePkt;
extern u32 g_enablePacketResendTimer;
extern u32 g_bResendFree;
extern u32 g_bTimerFree;

/* ------------------------------------------------------------------------
 * Records the layer reads
 * ------------------------------------------------------------------------ */

#define GIGE_IMAGEINFO_SIZE 272u
#define GIGE_STATISTICS_COUNT 24u
/* Most records one queue may have: keeps every array size far from overflow. */
#define GIGE_MAX_IMAGE_COUNT 4096u
/* Largest image buffer per record: what request 19 allocates, and what
 * request 18 pins of a caller's buffer (so a mapped size, page offset
 * included, always fits in 32 bits). */
#define GIGE_MAX_BUFFER_SIZE (512u * 1024u * 1024u)
/* Most driver image buffer memory the cameras of one open file may hold,
 * whatever its locked-memory limit says (a process with CAP_IPC_LOCK has
 * none): without it one opener could have the kernel hold
 * GIGE_MAX_IMAGE_COUNT buffers of GIGE_MAX_BUFFER_SIZE each. */
#define GIGE_MAX_FILE_BUFFER_BYTES (4ull * 1024u * 1024u * 1024u)
/* Sane bounds of the resend rings, whatever the tunables say. */
#define GIGE_RING_MIN 3u
#define GIGE_RING_MAX 65536u
/* Payload packet ids below this are checked for duplicates (8 KiB map). */
#define GIGE_RECEIVED_IDS 65536u

/* Record n's mapping. Kernel-buffer mode: the driver buffer kernelMemAddr
 * (mappedSize bytes) mapped at userMemAddr in the address space owner
 * (GigeCurrentMm of the request that mapped it), and bufferSize the size of
 * the buffer at RawData (RawDataSize is the image's). User-buffer mode: the
 * kernel view kernelMemAddr of the caller's buffer at userMemAddr, pinned
 * and charged (mappedSize bytes from its first page's start) to owner. */
struct ImageAddrMapEntry {
	void *kernelMemAddr;
	u32 mappedSize;
	unsigned long userMemAddr;
	void *owner;
	u32 bufferSize;
	/* Kernel-buffer mode: the address space bufferSize was charged to
	 * (GigePinCharge), 0 while no buffer is. */
	void *chargedMm;
};

/* One open file of the device node. It owns the cameras it registered, and
 * with them their image records and buffers: a request of another file on
 * one of them is refused. bufferBytes counts the driver image buffers its
 * cameras hold (at most GIGE_MAX_FILE_BUFFER_BYTES); only its own handlers
 * and its release touch it, under its request mutex. streamPort is the
 * local UDP port of request 7, where the stream of its cameras arrives;
 * written and read under the driver lock. */
struct GigEFile {
	u64 bufferBytes;
	u32 streamPort;
};

struct MissingPacketEntry {
	u32 packetId;
	u32 blockId;
	u32 outstanding;
	u8 resent;
	u8 firstHigh;	/* first packet id bits 16-23 */
	u8 lastHigh;	/* last packet id bits 16-23 */
	u16 firstLowBe; /* first packet id bits 0-15, big-endian */
	u16 lastLowBe;	/* last packet id bits 0-15, big-endian */
	u16 blockIdBe;	/* block id, big-endian */
	u32 responseTicks;
};

#define GIGE_ASKED_RUNS 16u

struct AskedRun {
	u32 first;
	u32 last;
	u16 blockId;
};

struct StoredPacketEntry {
	u8 format;
	u16 blockId;
	u32 packetId;
	u32 payloadBytes;
	void *handle; /* 0: empty */
	u16 blockIdBe;
	u32 expectedImageSize;
};

struct PacketHistoryEntry {
	u8 format;
	u16 blockId;
	u32 packetId;
};

/* Where the block being tracked for resend stands. */
enum GigeBlockState {
	GIGE_BLOCK_IDLE = 0,	 /* none tracked yet */
	GIGE_BLOCK_RECEIVING,	 /* its leader came; payload packets are counted */
	GIGE_BLOCK_PAYLOAD_DONE, /* every payload packet is in; its trailer is next */
	GIGE_BLOCK_COMPLETE,	 /* its trailer came; the next block's leader is next */
};

struct GigEDevice {
	struct GigEDevice *next;
	u32 ipAddress;
	u16 blockId;
	u16 payloadType;
	u32 packetPayloadSize;
	u32 takePacketSize;
	u32 imageCount;
	_ImageInfo *imageInfo;
	struct ImageAddrMapEntry *imageAddrMap;
	u32 userBufferCount;
	u32 userBufferSize;
	List *heldList;
	List *freeList;
	List *filledList;
	u32 kernelBuffers;
	u32 userBuffersReady;
	u32 userBuffers;
	u32 waitingForUserBuffers;
	u32 queueReady;
	u64 gvspStatistics[GIGE_STATISTICS_COUNT];

	/* resend state */
	u32 packetCalcDone;
	u32 resendActive;
	u32 resendAbandoned;
	enum GigeBlockState blockState;
	u32 incompleteAccepted;
	/* The tracked block's packet count is still open (its packet 1 has
	 * not come): marked again for every packet while it is. */
	u32 calcPending;
	u32 dropStoredOnRefusal;
	u16 reqId;
	u32 trailerPacketId;
	u32 idleTicks;
	u32 lastPacketSize;
	u32 expectedPackets;
	u32 receivedPackets;
	u32 firstPacketPayload;
	u32 expectedImageSize;
	u16 lastStoredBlockId;
	u32 lastStoredPacketId;
	u16 trackBlockId;
	u32 highestPacketId;
	u32 missingSize, missingWrite, missingRead;
	struct MissingPacketEntry *missing;
	u32 storedSize, storedWrite, storedRead;
	struct StoredPacketEntry *stored;
	u32 historySize, historyIndex;
	struct PacketHistoryEntry *history;
	u32 ignoredInRow;
	/* The last runs asked for (block id 0: none): the original of a packet
	 * asked for and each answer may all come, and the copies after the
	 * first are duplicates the driver expects; they never count towards
	 * ignoredInRow. */
	struct AskedRun asked[GIGE_ASKED_RUNS];
	u32 askedNext;
	/* Payload packet ids of block receivedBlock already counted (bit p),
	 * so that a duplicate never counts twice; receivedBytes bytes in use. */
	u8 *received;
	u16 receivedBlock;
	u32 receivedBytes;

	u64 counterMissingPackets;
	u64 counterPacketResends;
	u64 counterLostPackets;
	u64 counterLostBlocks;
	u64 counterIgnoredPackets;
	u64 counterIncompleteImages;
	u32 timerKey;
	/* The open file that registered the camera. */
	struct GigEFile *owner;
};

/* ------------------------------------------------------------------------
 * Logic state and entry points (called by the layer)
 * ------------------------------------------------------------------------ */
extern struct GigEDevice *g_gigEDevices;
extern u64 g_packetsAllDevicesTotal;
extern u64 g_packetsUnknownDeviceTotal;
extern s32 g_enablePacketResend;

/* An open file of the device node, in memory of the layer's (the file's
 * private data): set up at open; at release every camera it still owns is
 * removed, after which the layer frees it. The release may sleep and runs
 * under the file's request mutex, as its handlers do. */
void GigEOpenFile(struct GigEFile *file);
void GigEReleaseFile(struct GigEFile *file);

/* The handlers of the requests on a camera act for the open file the
 * request came through. Each returns 1 for success, 0 for failure, or a
 * negated error number: -GIGE_EPERM for a camera that another file owns
 * (-GIGE_EBUSY when request 0 names it), -GIGE_ENOMEM for driver buffers
 * past the file's bound or the caller's locked-memory limit. */
int GigEInitDevice(struct GigEFile *file, u32 ip, u32 hostAddress, u32 count);
int GigEExitDevice(struct GigEFile *file, u32 ip);
/* 1: the record was copied to the caller; 0: nothing to give (no camera,
 * no filled record, no mapping); -GIGE_EFAULT: the caller's record address
 * faulted, and the record stays at the head of the filled list. */
int GigEGetImageInfo(struct GigEFile *file, void *ctx, u32 ip, void __user *userRecord);
int GigEPopImage(struct GigEFile *file, u32 ip, u32 index);
int GigEClearImageBuffer(struct GigEFile *file, u32 ip);
/* The answers of requests 5, 6 and 8 are 1 or 0 (and *count); they fail
 * only for another file's camera. */
int GigEIsBufferEmpty(struct GigEFile *file, u32 ip);
int GigEIsBufferFull(struct GigEFile *file, u32 ip);
/* Request 7: the stream port of this file's cameras, not of anyone else's. */
void GigESetPort(struct GigEFile *file, u32 port);
int GigEGetPendingImagesCount(struct GigEFile *file, u32 ip, u32 *count);
/* The tunables act on every camera of every opener: 1, or -GIGE_EPERM for a
 * caller without the privilege (nothing changes then). */
int GigESetApiParameters(u32 id, u32 value);
u64 GigEGetApiParameters(u32 id);
int GigEGetDeviceStatistics(struct GigEFile *file, u32 ip, u32 id, u64 *value);
int GigESetDeviceParameters(struct GigEFile *file, u32 ip, u32 id, u32 value);
int GigEDeviceInitParams(struct GigEFile *file, u32 ip);
int GigEResetImageQueue(struct GigEFile *file, u32 ip);
int GigEInitImageQueue(struct GigEFile *file, u32 ip, u32 count, u32 kernelBuffers);
int GigEHoldImage(struct GigEFile *file, u32 ip, u32 index);
int GigEAddToUserImageQueue(struct GigEFile *file, u32 ip, void __user *buffer, u32 size);
int GigEAllocateBuffers(struct GigEFile *file, u32 ip, u32 size);

/* Camera look-up; call with the lock held. */
struct GigEDevice *GigEFindDevice(u32 ip);
/* For the packet hook, lock held: the camera at ip whose opener takes its
 * stream at the local UDP port, or 0. *streamPort says whether port is the
 * stream port of any registered camera's opener (the packet then counts as
 * a stream packet, from an unknown sender when no camera is returned). */
struct GigEDevice *GigEStreamDevice(u32 ip, u32 port, int *streamPort);

int ProcessGVSPMessage(struct GigEDevice *camera, void *pkt, u32 offset);
int DoPacketResendLogic(struct GigEDevice *camera, void *pkt, u32 udpoff, u32 len);
void DoTimerCallbackWorkFunction(u32 key);
u16 GetNextReqID(struct GigEDevice *camera);
int DoCheckMissingPacketBuffer(struct GigEDevice *camera);

/* Resend ring arithmetic on indexes kept reduced modulo the ring size. */
static inline u32 GigeRingCount(u32 write, u32 read, u32 size)
{
	return (write + size - read) % size;
}

static inline u32 GigeRingNext(u32 index, u32 size)
{
	return index + 1 == size ? 0 : index + 1;
}

/* Block ids run 1 ... 65535 and then 1 again; 0 is never a block. */
static inline u16 GigeNextBlockId(u16 block)
{
	return block == 65535 ? 1 : (u16)(block + 1);
}

#ifdef __cplusplus
}
#endif

#endif /* NETCAMDRV_LAYER_H */
