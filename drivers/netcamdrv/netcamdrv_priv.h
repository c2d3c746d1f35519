/* SPDX-License-Identifier: GPL-2.0 */
/*
 * GigE filter driver: declarations shared by the logic's own sources and not
 * used by the kernel-facing layer.
 */
#ifndef NETCAMDRV_PRIV_H
#define NETCAMDRV_PRIV_H

#include "netcamdrv_layer.h"

/* GVSP packet formats, the whole byte compared. */
#define GVSP_FORMAT_LEADER 1u
#define GVSP_FORMAT_TRAILER 2u
#define GVSP_FORMAT_PAYLOAD 3u

/* Slots of a camera's GvspStatistics. */
enum {
	GVSP_STAT_PACKETS = 0,
	GVSP_STAT_REJECTED = 1,
	GVSP_STAT_LEADERS = 2,
	GVSP_STAT_PAYLOADS = 3,
	GVSP_STAT_IMAGES = 4,
	GVSP_STAT_LEADERS_REJECTED = 5,
	GVSP_STAT_PAYLOADS_REJECTED = 6,
	GVSP_STAT_TRAILERS_REJECTED = 7,
	GVSP_STAT_LEADER_IN_BLOCK = 8,
	GVSP_STAT_COPY_TOTAL = 9,
	GVSP_STAT_COPY_UNKNOWN_DEVICE = 10,
	GVSP_STAT_COPY_LEADER = 11,
	GVSP_STAT_COPY_PAYLOAD = 12,
	GVSP_STAT_COPY_TRAILER = 13,
	GVSP_STAT_COPY_UNKNOWN = 14,
	GVSP_STAT_FREE_EMPTY = 15,
	GVSP_STAT_NO_RECORD = 16,
	GVSP_STAT_NO_BUFFER = 17,
	GVSP_STAT_ALWAYS_ZERO = 18,
	GVSP_STAT_COPY_PT_RECEIVE = 19,
	GVSP_STAT_COPY_PT_RECEIVE_PKT = 20,
	GVSP_STAT_OTHER_BLOCK = 21,
	GVSP_STAT_BAD_PAYLOAD_TYPE = 22,
	GVSP_STAT_PAYLOAD_NO_RECORD = 23,
};

/* Tunables (netcamdrv_bin.c). */
extern u32 g_maxImageSize;
extern s32 g_acceptIncompleteImage;
extern u32 g_packetResendResponseTimeout;
extern u32 g_maxResendPacketRetry;
extern u32 g_maxMissingPacketWaiting;
extern u32 g_maxNextPacketWaiting;
extern u32 g_maxMissingPacketsCount;
extern u16 g_maxNewImagesPending;
extern u32 g_maxNewPacketsPending;
extern u32 g_maxIncompletePackets;

/* Driver-wide counters. */
extern u64 g_counterMissingPackets;
extern u64 g_counterPacketResends;
extern u64 g_counterLostPackets;
extern u64 g_counterLostBlocks;
extern u64 g_counterIgnoredPackets;
extern u64 g_counterIncompleteImages;
extern u64 g_packetsAllDevicesLeader;
extern u64 g_packetsAllDevicesPayload;
extern u64 g_packetsAllDevicesTrailer;
extern u64 g_packetsAllDevicesUnknown;

/* netcamdrv_utility.c */
void *AOX_MemAllocWithTagNP(unsigned long size, u32 tag);
void AOX_MemFree(void *block);
void *AOX_MemVAllocWithTagNP(unsigned long size, u32 tag);
void AOX_MemVFree(void *block, unsigned long size);
void AOX_ZeroMemory(void *block, unsigned long len);
void AOX_MemCopy(void *dst, const void *src, unsigned long len);
u64 AOX_GetPacketTimestamp(void *pkt);
u32 AOX_GetPacketSize(void *pkt);
void *AOX_MemAllocLarge(unsigned long size);
void AOX_MemFreeLarge(void *block);
void AOX_ReleaseUserMapping(unsigned long uaddr, unsigned long len, void *owner);

int MoveImageInfo(_ImageInfo *record, List *from, List *to);
int MoveImageInfoWithID(u32 index, List *from, List *to, _ImageInfo **out);
void ClearFilledList(struct GigEDevice *camera);
int GetDataFromPacket(void *dst, void *pkt, u32 offset, u32 len);
_ImageInfo *GigEFreeHead(struct GigEDevice *camera);

u16 GigeBe16(const u8 *p);
u32 GigeBe32(const u8 *p);

/* netcamdrv_bin.c */
u32 GigEBufferSizeOf(struct GigEDevice *camera, _ImageInfo *record);

/* netcamdrv_packetresend.c */
/* How the resend logic treats a packet, given the facts below. */
enum GigePacketClass {
	GIGE_PACKET_COUNTED, /* payload of the block being received: counted, gaps asked for */
	GIGE_PACKET_EXPECTED, /* the next block's leader after a trailer, or the trailer after the payload */
	GIGE_PACKET_REPLAYED, /* any other packet the stored walk replays */
	GIGE_PACKET_OLD, /* behind the tracked block, a duplicate, or after the payload's end: ignored */
	GIGE_PACKET_NEW, /* anything else: stored, and the gap before it asked for */
};

struct GigePacketFacts {
	enum GigeBlockState state; /* of the tracked block */
	u8 sizing;		   /* its packet count is still open */
	u8 format;		   /* GVSP_FORMAT_* */
	u8 fromStored;		   /* replayed by the stored walk */
	u8 sameBlock;		   /* of the tracked block */
	u8 nextBlock;		   /* of the block after it */
	u8 behind;		   /* of a block behind it (or too far ahead to be real) */
	u8 seenId;		   /* packet id at most the tracked block's highest */
};

/* Pure: the class of a packet from its facts. */
enum GigePacketClass GigeClassifyPacket(const struct GigePacketFacts *facts);

/* Both without the driver lock, on a camera no other context can reach. */
int InitPacketResendStructure(struct GigEDevice *camera);
void FreePacketResendStructure(struct GigEDevice *camera);
void GigeResendSwitchOffAll(void);
int DoCheckStoredPacketsBuffer(struct GigEDevice *camera, u32 udpoff);

/* netcamdrv_logic.c: the parser's steps, (camera, packet, offset of the part
 * after the GVSP header, block id, packet id) -> 1 accepted, 0 rejected. */
int ProcessGVSPLeader(struct GigEDevice *camera, void *pkt, u32 offset, u16 block, u32 packetId);
int ProcessGVSPPayload(struct GigEDevice *camera, void *pkt, u32 offset, u16 block, u32 packetId);
int ProcessGVSPTrailer(struct GigEDevice *camera, void *pkt, u32 offset, u16 block, u32 packetId);
int ProcessGVSPImageLeader(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			   u32 packetId);
int ProcessGVSPChunkLeader(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			   u32 packetId);
int ProcessGVSPImagePayload(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId);
int ProcessGVSPChunkPayload(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId);
int ProcessGVSPImageTrailer(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId);
int ProcessGVSPChunkTrailer(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId);
int GigeImageSize(u32 pixelFormat, u32 sx, u32 sy, u32 padx, u32 pady, u32 *size);
int GigeLineSize(u32 pixelFormat, u32 sx, u32 padx, u32 *size);

#endif /* NETCAMDRV_PRIV_H */
