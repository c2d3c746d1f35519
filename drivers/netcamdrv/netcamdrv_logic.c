// SPDX-License-Identifier: GPL-2.0
/*
 * GigE filter driver: GVSP parsing. Leaders claim the record at the head of
 * a camera's free list, payload packets fill its buffer, trailers complete it
 * into the filled list.
 *
 * Packets come from the wire: every part is copied only when the packet holds
 * it, every size is computed without overflow, and an image lands only in a
 * buffer that holds it: the packet path allocates nothing but list nodes.
 *
 * The part buffers are driver-wide, so the layer runs the parser for one
 * packet at a time, exclusive with the handlers' locked sections.
 */
#include "netcamdrv_priv.h"

// Parses one packet at a time: ProcessGVSPMessage reads the common header and its format byte
// sends the packet to the leader, payload or trailer path. An accepted leader opens a block by
// storing its id and payload type in the camera, and payloads and trailers are checked against
// that state. Between them the handlers pass no record: each looks up the head of the free list
// again, so the record must stay there until GvspComplete moves it. A handler's return value
// decides both the counters and whether the block state changes.
#define GVSP_HEADER_SIZE 8u
#define GVSP_LEADER_END 20u
#define GVSP_IMAGE_LEADER_END 44u
#define GVSP_TRAILER_END 12u
#define GVSP_IMAGE_TRAILER_END 16u

// Indexes into these buffers equal offsets from the start of the GVSP header. A handler fills just
// the part its stage adds, so bytes 0 to 7 of the leader buffer stay unwritten and the header is
// read from g_gvspHeader.
static u8 g_gvspHeader[GVSP_HEADER_SIZE];
static u8 g_gvspLeader[GVSP_LEADER_END];
static u8 g_gvspImageLeader[GVSP_IMAGE_LEADER_END];
static u8 g_gvspTrailer[GVSP_TRAILER_END];
static u8 g_gvspImageTrailer[GVSP_IMAGE_TRAILER_END];

static void GvspCount(struct GigEDevice *camera, u32 slot)
{
	camera->gvspStatistics[slot]++;
}

static void GvspCountGlobal(u64 *counter)
{
	// Load and store are separate steps, so concurrent callers could lose a count; this relies on
	// packets being parsed one at a time.
	DRV_WRITE_ONCE64(*counter, DRV_READ_ONCE64(*counter) + 1);
}

/* Image size = pady + sy * padx + ((sx * sy * bpp + 7) >> 3); 0 when the
 * value does not fit in 32 bits. */
int GigeImageSize(u32 pixelFormat, u32 sx, u32 sy, u32 padx, u32 pady, u32 *size)
{
	// Bits 16 to 23 of the pixel format hold the bits per pixel, so 0x010C0000 gives 12.
	u64 bpp = (pixelFormat >> 16) & 0xFF;
	u64 pixels = (u64)sx * sy;
	u64 total;

	// Below 2^56 pixels, the product with at most 255 bits per pixel still fits in 64 bits.
	if (pixels >> 56)
		return 0;
	// Pixel bits round up to whole bytes over the entire image, not per line: 3 x 1 pixels at 12
	// bits give (36 + 7) >> 3 = 5 bytes.
	total = (u64)pady + (u64)sy * padx + ((pixels * bpp + 7) >> 3);
	if (total >> 32)
		return 0;
	*size = (u32)total;
	return 1;
}

/* Line size = (bpp * sx + 8 * padx + 7) >> 3. */
int GigeLineSize(u32 pixelFormat, u32 sx, u32 padx, u32 *size)
{
	u64 bpp = (pixelFormat >> 16) & 0xFF;
	// Padding is in bytes, hence the factor 8: 5 pixels at 12 bits with padx 2 give (60 + 16 + 7)
	// >> 3 = 10.
	u64 total = (bpp * sx + 8 * (u64)padx + 7) >> 3;

	if (total >> 32)
		return 0;
	*size = (u32)total;
	return 1;
}

/* The record's buffer must hold the image: a driver buffer (request 19) in
 * kernel-buffer mode, the caller's buffer in user-buffer mode. The packet path
 * runs in softirq under the driver lock, so it never allocates nor frees: a
 * leader whose image does not fit is dropped, and counted by the caller. */
static int GvspFits(struct GigEDevice *camera, _ImageInfo *record, u32 size)
{
	if (!record->RawData || !size || GigEBufferSizeOf(camera, record) < size) {
		// A zero size makes the payload handler and GvspComplete refuse this record, so nothing is
		// written to it or delivered from it.
		record->RawDataSize = 0;
		return 0;
	}
	// From here on this is the limit that payload copies are clipped to.
	record->RawDataSize = size;
	return 1;
}

static void GvspStampLeader(struct GigEDevice *camera, _ImageInfo *record, void *pkt, u16 block)
{
	record->HostTimestamp = AOX_GetPacketTimestamp(pkt);
	record->ImageId = block;
	// The camera sends the high word first; ProcessGVSPLeader must have filled g_gvspLeader before
	// this runs.
	record->CameraTimestamp =
		((u64)GigeBe32(&g_gvspLeader[12]) << 32) | GigeBe32(&g_gvspLeader[16]);
	// Makes the next payload packet set the stride used to place the whole block's packets.
	camera->takePacketSize = 1;
}

int ProcessGVSPImageLeader(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			   u32 packetId)
{
	_ImageInfo *record;
	u32 format, sx, sy, padx, pady, size, line;

	if (!camera->freeList || !camera->freeList->first) {
		GvspCount(camera, GVSP_STAT_FREE_EMPTY);
		return 0;
	}
	if (!GetDataFromPacket(&g_gvspImageLeader[GVSP_LEADER_END], pkt, offset,
			       GVSP_IMAGE_LEADER_END - GVSP_LEADER_END))
		return 0;
	record = GigEFreeHead(camera);
	if (!record) {
		GvspCount(camera, GVSP_STAT_NO_RECORD);
		return 0;
	}
	format = GigeBe32(&g_gvspImageLeader[20]);
	sx = GigeBe32(&g_gvspImageLeader[24]);
	sy = GigeBe32(&g_gvspImageLeader[28]);
	padx = GigeBe16(&g_gvspImageLeader[40]);
	pady = GigeBe16(&g_gvspImageLeader[42]);
	// Both sizes are settled before the record is touched, so a leader refused here leaves it as
	// it was.
	if (!GigeImageSize(format, sx, sy, padx, pady, &size) ||
	    !GigeLineSize(format, sx, padx, &line)) {
		GvspCount(camera, GVSP_STAT_NO_BUFFER);
		return 0;
	}
	// With neither buffer mode set, RawDataSize keeps its earlier value and that value limits the
	// copies.
	if ((camera->kernelBuffers || camera->userBuffersReady) &&
	    !GvspFits(camera, record, size)) {
		GvspCount(camera, GVSP_STAT_NO_BUFFER);
		return 0;
	}
	GvspStampLeader(camera, record, pkt, block);
	record->SizeX = sx;
	record->SizeY = sy;
	record->OffsetX = GigeBe32(&g_gvspImageLeader[32]);
	record->OffsetY = GigeBe32(&g_gvspImageLeader[36]);
	record->PaddingX = padx;
	record->PaddingY = pady;
	record->PixelType = format;
	record->LineSize = line;
	return 1;
}

int ProcessGVSPChunkLeader(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			   u32 packetId)
{
	_ImageInfo *record;

	if (!camera->freeList || !camera->freeList->first) {
		GvspCount(camera, GVSP_STAT_FREE_EMPTY);
		return 0;
	}
	record = GigEFreeHead(camera);
	if (!record) {
		GvspCount(camera, GVSP_STAT_NO_RECORD);
		return 0;
	}
	// No image size is read from a chunk leader, so the limit comes from the buffer, or in
	// user-buffer mode from a RawDataSize that must not exceed it.
	if (!record->RawData ||
	    (camera->userBuffersReady && record->RawDataSize > GigEBufferSizeOf(camera, record))) {
		record->RawDataSize = 0;
		GvspCount(camera, GVSP_STAT_NO_BUFFER);
		return 0;
	}
	/* A chunk block may fill the whole driver buffer. */
	if (camera->kernelBuffers)
		record->RawDataSize = GigEBufferSizeOf(camera, record);
	GvspStampLeader(camera, record, pkt, block);
	return 1;
}

int ProcessGVSPLeader(struct GigEDevice *camera, void *pkt, u32 offset, u16 block, u32 packetId)
{
	u16 payloadType;
	int ok = 0;

	// The previous block never completed. This is only counted: the new leader takes over the same
	// head record.
	if (camera->blockId)
		GvspCount(camera, GVSP_STAT_LEADER_IN_BLOCK);
	if (GetDataFromPacket(&g_gvspLeader[GVSP_HEADER_SIZE], pkt, offset,
			      GVSP_LEADER_END - GVSP_HEADER_SIZE)) {
		payloadType = GigeBe16(&g_gvspLeader[10]);
		if (payloadType == OVRA_PAYLOAD_TYPE_IMAGE)
			ok = ProcessGVSPImageLeader(camera, pkt, offset + 12, block, packetId);
		else if (payloadType == OVRA_PAYLOAD_TYPE_CHUNK)
			ok = ProcessGVSPChunkLeader(camera, pkt, offset + 12, block, packetId);
		// The block opens only on success. After a refused leader the earlier block id stays, and
		// payloads with a different id are turned away.
		if (ok) {
			GvspCount(camera, GVSP_STAT_LEADERS);
			camera->payloadType = payloadType;
			camera->blockId = block;
			return 1;
		}
	}
	GvspCount(camera, GVSP_STAT_LEADERS_REJECTED);
	return 0;
}

int ProcessGVSPChunkPayload(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId)
{
	_ImageInfo *record = GigEFreeHead(camera);
	u32 tail = AOX_GetPacketSize(pkt);
	u32 length;
	u64 position;

	if (!record || !record->RawDataSize) {
		GvspCount(camera, GVSP_STAT_PAYLOAD_NO_RECORD);
		return 0;
	}
	// Keeps the unsigned subtraction below from wrapping.
	if (tail < offset)
		return 0;
	length = tail - offset;
	// Only the first payload after a leader sets the stride; a shorter last packet would otherwise
	// be placed too early.
	if (camera->takePacketSize) {
		camera->packetPayloadSize = length;
		camera->takePacketSize = 0;
	}
	if (!record->RawData)
		return 0;
	// Packet 1 starts at byte 0, so with a stride of 1400 packet 3 lands at 2800. Packet id 0
	// wraps to 0xFFFFFFFF, which the 64-bit product carries far past the image for such a stride.
	position = (u64)(u32)(packetId - 1) * camera->packetPayloadSize;
	// Data wholly past the end is dropped but still counts as an accepted payload.
	if (position >= record->RawDataSize)
		return 1;
	// With 3000 bytes expected, a 1400-byte packet at 2800 is cut to 200.
	if (length > record->RawDataSize - (u32)position)
		length = record->RawDataSize - (u32)position;
	GetDataFromPacket((u8 *)(unsigned long)record->RawData + (u32)position, pkt, offset,
			  length);
	return 1;
}

int ProcessGVSPImagePayload(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId)
{
	return ProcessGVSPChunkPayload(camera, pkt, offset, block, packetId);
}

int ProcessGVSPPayload(struct GigEDevice *camera, void *pkt, u32 offset, u16 block, u32 packetId)
{
	int ok;

	if (block != camera->blockId) {
		GvspCount(camera, GVSP_STAT_PAYLOADS_REJECTED);
		GvspCount(camera, GVSP_STAT_OTHER_BLOCK);
		return 0;
	}
	// A closed block has id 0 and type 0, so a payload carrying block id 0 passes the id test and
	// is stopped here.
	if (camera->payloadType != OVRA_PAYLOAD_TYPE_IMAGE &&
	    camera->payloadType != OVRA_PAYLOAD_TYPE_CHUNK) {
		GvspCount(camera, GVSP_STAT_BAD_PAYLOAD_TYPE);
		GvspCount(camera, GVSP_STAT_PAYLOADS_REJECTED);
		return 0;
	}
	if (camera->payloadType == OVRA_PAYLOAD_TYPE_IMAGE)
		ok = ProcessGVSPImagePayload(camera, pkt, offset, block, packetId);
	else
		ok = ProcessGVSPChunkPayload(camera, pkt, offset, block, packetId);
	GvspCount(camera, ok ? GVSP_STAT_PAYLOADS : GVSP_STAT_PAYLOADS_REJECTED);
	return ok;
}

static int GvspComplete(struct GigEDevice *camera)
{
	_ImageInfo *record = GigEFreeHead(camera);
	u64 *stats = camera->gvspStatistics;

	if (!record || !record->RawDataSize || !record->RawData)
		return 0;
	// The driver-wide counters are refreshed and the image counted before the copy below, so the
	// record's snapshot includes this image.
	stats[GVSP_STAT_COPY_TOTAL] = DRV_READ_ONCE64(g_packetsAllDevicesTotal);
	stats[GVSP_STAT_COPY_UNKNOWN_DEVICE] = DRV_READ_ONCE64(g_packetsUnknownDeviceTotal);
	stats[GVSP_STAT_COPY_LEADER] = DRV_READ_ONCE64(g_packetsAllDevicesLeader);
	stats[GVSP_STAT_COPY_PAYLOAD] = DRV_READ_ONCE64(g_packetsAllDevicesPayload);
	stats[GVSP_STAT_COPY_TRAILER] = DRV_READ_ONCE64(g_packetsAllDevicesTrailer);
	stats[GVSP_STAT_COPY_UNKNOWN] = DRV_READ_ONCE64(g_packetsAllDevicesUnknown);
	stats[GVSP_STAT_COPY_PT_RECEIVE] = DRV_READ_ONCE64(g_packetsAllDevicesTotal_PtReceive);
	stats[GVSP_STAT_COPY_PT_RECEIVE_PKT] =
		DRV_READ_ONCE64(g_packetsAllDevicesTotal_PtReceivePkt);
	stats[GVSP_STAT_IMAGES]++;
	// This is the type the leader announced; the trailer's own type only selects its handler.
	record->PayloadType = camera->payloadType;
	// The length is that of the camera's array, so the record's Statistics must be at least as
	// large.
	AOX_MemCopy(record->Statistics, stats, sizeof(camera->gvspStatistics));
	return MoveImageInfo(record, camera->freeList, camera->filledList);
}

int ProcessGVSPImageTrailer(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId)
{
	// The four bytes are not used further, but a packet too short to hold them does not complete
	// the image.
	if (!GetDataFromPacket(&g_gvspImageTrailer[GVSP_TRAILER_END], pkt, offset,
			       GVSP_IMAGE_TRAILER_END - GVSP_TRAILER_END))
		return 0;
	return GvspComplete(camera);
}

int ProcessGVSPChunkTrailer(struct GigEDevice *camera, void *pkt, u32 offset, u16 block,
			    u32 packetId)
{
	return GvspComplete(camera);
}

int ProcessGVSPTrailer(struct GigEDevice *camera, void *pkt, u32 offset, u16 block, u32 packetId)
{
	u16 payloadType;
	int ok = 0;

	if (GetDataFromPacket(&g_gvspTrailer[GVSP_HEADER_SIZE], pkt, offset,
			      GVSP_TRAILER_END - GVSP_HEADER_SIZE)) {
		payloadType = GigeBe16(&g_gvspTrailer[10]);
		if (payloadType == OVRA_PAYLOAD_TYPE_IMAGE)
			ok = ProcessGVSPImageTrailer(camera, pkt, offset + 4, block, packetId);
		else if (payloadType == OVRA_PAYLOAD_TYPE_CHUNK)
			ok = ProcessGVSPChunkTrailer(camera, pkt, offset + 4, block, packetId);
	}
	// A failed trailer leaves the block open, so a later trailer with the same id can still
	// complete it.
	if (ok) {
		camera->blockId = 0;
		camera->payloadType = 0;
		return 1;
	}
	GvspCount(camera, GVSP_STAT_TRAILERS_REJECTED);
	return 0;
}

int ProcessGVSPMessage(struct GigEDevice *camera, void *pkt, u32 offset)
{
	u16 block;
	u32 packetId;
	int ok;

	GvspCount(camera, GVSP_STAT_PACKETS);
	// The resend timer counts idle ticks and Ignore counts dropped packets in a row; a packet
	// reaching the parser, replayed or direct, restarts both.
	DRV_WRITE_ONCE(camera->idleTicks, 0);
	camera->ignoredInRow = 0;
	// The bound keeps offset + 8 and the trailer's offset + 12 from wrapping.
	if (offset > 0xFFFFFFFFu - GVSP_IMAGE_TRAILER_END ||
	    !GetDataFromPacket(g_gvspHeader, pkt, offset, GVSP_HEADER_SIZE)) {
		GvspCount(camera, GVSP_STAT_REJECTED);
		return 0;
	}
	// A nonzero status closes the open block without delivering it; its record stays at the head
	// of the free list for the next leader.
	if (GigeBe16(&g_gvspHeader[0]) != 0) {
		camera->blockId = 0;
		camera->payloadType = 0;
		GvspCount(camera, GVSP_STAT_REJECTED);
		return 0;
	}
	block = GigeBe16(&g_gvspHeader[2]);
	// The id has 24 bits, high byte first: bytes 01 00 02 give 65538.
	packetId = ((u32)g_gvspHeader[5] << 16) | GigeBe16(&g_gvspHeader[6]);
	switch (g_gvspHeader[4]) {
	case GVSP_FORMAT_LEADER:
		GvspCountGlobal(&g_packetsAllDevicesLeader);
		ok = ProcessGVSPLeader(camera, pkt, offset + GVSP_HEADER_SIZE, block, packetId);
		break;
	case GVSP_FORMAT_PAYLOAD:
		GvspCountGlobal(&g_packetsAllDevicesPayload);
		ok = ProcessGVSPPayload(camera, pkt, offset + GVSP_HEADER_SIZE, block, packetId);
		break;
	case GVSP_FORMAT_TRAILER:
		GvspCountGlobal(&g_packetsAllDevicesTrailer);
		// A trailer of another block must not complete the record that is being filled.
		if (block != camera->blockId) {
			GvspCount(camera, GVSP_STAT_TRAILERS_REJECTED);
			ok = 0;
		} else {
			ok = ProcessGVSPTrailer(camera, pkt, offset + GVSP_HEADER_SIZE, block,
						packetId);
		}
		break;
	default:
		GvspCountGlobal(&g_packetsAllDevicesUnknown);
		ok = 0;
		break;
	}
	// Counted on top of the specific counters, so a refused leader raises both its own rejection
	// count and this one.
	if (!ok)
		GvspCount(camera, GVSP_STAT_REJECTED);
	return ok;
}
