// SPDX-License-Identifier: GPL-2.0
/*
 * GigE filter driver: packet resend. Sits between the layer's packet hook and
 * the GVSP parser, tracks the block being received, asks the camera again for
 * missing packets, keeps packets that arrive ahead of their turn in a stored
 * ring and replays them in order, and decides when a block is given up.
 *
 * Conventions that differ from a naive reading and matter for safety:
 *  - ring indexes are kept reduced modulo the ring size and the entry count
 *    is (write + size - read) % size; entries live at read + 1 ... write, the
 *    slot at read is stale, and every search walks read + 1 ... write;
 *  - block ids are u16 and run 1 ... 65535, 1: every comparison is done in
 *    explicit u16 arithmetic (GigeNextBlockId, GigeBlockAhead);
 *  - ring sizes are clamped when a camera is registered and every write into
 *    the missing ring tests for full against the camera's own ring size;
 *  - a packet-count derivation from a packet without payload gives the block
 *    up instead of dividing by zero;
 *  - a packet is asked for once: a request run leaves out the packets of its
 *    block that the missing ring holds already (a gap found again while
 *    stored packets are replayed is not a new loss), and a block that ends
 *    takes its outstanding requests with it, so the timer never repeats a
 *    finished block's request nor gives a later block up for it;
 *  - a trailer that shows the last payload packets missing has them asked
 *    for even while other requests of the block are outstanding;
 *  - every payload packet counts once towards its block (a map of the ids
 *    counted), so a duplicate cannot complete a block that still misses a
 *    packet; stored packets that can never be replayed are skipped by the
 *    stored walk instead of stopping it;
 *  - every block ends delivered or counted lost: the run of ignored packets
 *    that switches tracking off gives the open block up;
 *  - on a loaded host the stream may come in batches out of order, so that
 *    whole later blocks are stored before the tracked block's tail: a gap
 *    found across blocks asks only for packets the stored ring does not
 *    hold, and a walk that cannot go on replays the tracked block's packets
 *    stored behind the entry it stopped at;
 *  - a packet asked for may come more than once (late original, answers to
 *    the request and its repeats): the copies of a run asked for lately
 *    never count towards the run of ignored packets that switches tracking
 *    off.
 */
#include "netcamdrv_priv.h"

#define GIGE_HISTORY_SIZE 20u
#define GIGE_MAX_IGNORED_IN_ROW 20u
#define GIGE_MAX_BLOCK_DIFFERENCE 10u
#define GIGE_LAST_BLOCK_ID 65535u
#define GVSP_MIN_PACKET 16u /* UDP header and GVSP header */

/* ------------------------------------------------------------------------
 * Helpers
 * ------------------------------------------------------------------------ */

static void CountAdd(u64 *global, u64 *own, u64 n)
{
	DRV_WRITE_ONCE64(*global, DRV_READ_ONCE64(*global) + n);
	DRV_WRITE_ONCE64(*own, DRV_READ_ONCE64(*own) + n);
}

static void GiveUp(struct GigEDevice *camera)
{
	DRV_WRITE_ONCE(camera->resendActive, 0);
	camera->resendAbandoned = 1;
}

/* Number of blocks from cur to b going forward (1 ... 65535, then 1). */
static u32 GigeBlockDistance(u16 cur, u16 b)
{
	if (b >= cur)
		return (u32)(b - cur);
	return (GIGE_LAST_BLOCK_ID - cur) + b;
}

/* b lies ahead of cur by a wrap-aware 16-bit compare. */
static int GigeBlockAhead(u16 b, u16 cur)
{
	return (s16)(u16)(b - cur) > 0;
}

static u32 MissingCount(struct GigEDevice *camera)
{
	return GigeRingCount(camera->missingWrite, camera->missingRead, camera->missingSize);
}

static u32 StoredCount(struct GigEDevice *camera)
{
	return GigeRingCount(camera->storedWrite, camera->storedRead, camera->storedSize);
}

static void EmptyMissing(struct GigEDevice *camera)
{
	camera->missingRead = camera->missingWrite;
}

static void EmptyStored(struct GigEDevice *camera)
{
	camera->storedRead = camera->storedWrite;
}

static void PutBe16(u16 *field, u32 value)
{
	u8 *bytes = (u8 *)field;

	bytes[0] = (u8)(value >> 8);
	bytes[1] = (u8)value;
}

static u32 ClampRing(u32 tunable, u32 minimum)
{
	u64 size = (u64)tunable + 1;

	if (size < minimum)
		return minimum;
	if (size > GIGE_RING_MAX)
		return GIGE_RING_MAX;
	return (u32)size;
}

static u32 MaxRetry(void)
{
	u32 retry = DRV_READ_ONCE(g_maxResendPacketRetry);

	return retry > 255 ? 255 : retry;
}

/* Remembers a run asked for, in place of the oldest one remembered. */
static void RememberAsked(struct GigEDevice *camera, u16 block, u32 first, u32 last)
{
	struct AskedRun *run = &camera->asked[camera->askedNext % GIGE_ASKED_RUNS];

	run->blockId = block;
	run->first = first;
	run->last = last;
	camera->askedNext = (camera->askedNext + 1) % GIGE_ASKED_RUNS;
}

/* Packet p of block b lies in a run asked for lately. */
static int WasAsked(struct GigEDevice *camera, u16 b, u32 p)
{
	u32 n;

	for (n = 0; n < GIGE_ASKED_RUNS; n++) {
		const struct AskedRun *run = &camera->asked[n];

		if (run->blockId && run->blockId == b && p >= run->first && p <= run->last)
			return 1;
	}
	return 0;
}

static void ForgetReceived(struct GigEDevice *camera)
{
	AOX_ZeroMemory(camera->received, camera->receivedBytes);
	camera->receivedBytes = 0;
	camera->receivedBlock = 0;
}

/* Whether payload packet p of block b was counted already; ids beyond the
 * map never were. Block id 0 is never sent, so it marks an empty map. */
static int WasReceived(struct GigEDevice *camera, u16 b, u32 p)
{
	return p < GIGE_RECEIVED_IDS && camera->receivedBlock == b &&
	       (camera->received[p >> 3] & (1u << (p & 7)));
}

/* Marks payload packet p of block b as counted; 0 when it was counted
 * before. A late original next to its resent copy, or a packet the network
 * duplicated, would otherwise count twice, let the block reach its packet
 * count early and hide a packet still missing. Ids beyond the map count as
 * new. */
static int MarkReceived(struct GigEDevice *camera, u16 b, u32 p)
{
	if (p >= GIGE_RECEIVED_IDS)
		return 1;
	if (b != camera->receivedBlock) {
		ForgetReceived(camera);
		camera->receivedBlock = b;
	}
	if (WasReceived(camera, b, p))
		return 0;
	camera->received[p >> 3] |= (u8)(1u << (p & 7));
	if (camera->receivedBytes < (p >> 3) + 1)
		camera->receivedBytes = (p >> 3) + 1;
	return 1;
}

/* ------------------------------------------------------------------------
 * Creation and release
 * ------------------------------------------------------------------------ */

static void FreeRings(struct GigEDevice *camera)
{
	AOX_MemFreeLarge(camera->missing);
	AOX_MemFreeLarge(camera->stored);
	AOX_MemFreeLarge(camera->history);
	AOX_MemFreeLarge(camera->received);
	camera->missing = NULL;
	camera->stored = NULL;
	camera->history = NULL;
	camera->received = NULL;
}

/* The rings can take megabytes: they are allocated before the camera is
 * registered, where sleeping is allowed, and zeroed by the allocator. */
int InitPacketResendStructure(struct GigEDevice *camera)
{
	u32 missingSize = ClampRing(DRV_READ_ONCE(g_maxMissingPacketsCount), GIGE_RING_MIN);
	u32 storedSize = ClampRing(DRV_READ_ONCE(g_maxNewPacketsPending), GIGE_RING_MIN + 1);

	camera->missing =
		AOX_MemAllocLarge(missingSize * (unsigned long)sizeof(struct MissingPacketEntry));
	camera->stored =
		AOX_MemAllocLarge(storedSize * (unsigned long)sizeof(struct StoredPacketEntry));
	camera->history = AOX_MemAllocLarge(GIGE_HISTORY_SIZE * sizeof(struct PacketHistoryEntry));
	camera->received = AOX_MemAllocLarge(GIGE_RECEIVED_IDS / 8);
	if (!camera->missing || !camera->stored || !camera->history || !camera->received) {
		FreeRings(camera);
		return 0;
	}
	camera->receivedBlock = 0;
	camera->receivedBytes = 0;
	camera->missingSize = missingSize;
	camera->storedSize = storedSize;
	camera->historySize = GIGE_HISTORY_SIZE;
	return 1;
}

void FreePacketResendStructure(struct GigEDevice *camera)
{
	u32 n;

	for (n = 0; camera->stored && n < camera->storedSize; n++) {
		if (camera->stored[n].handle) {
			GigeKfreeSkb(camera->stored[n].handle);
			camera->stored[n].handle = NULL;
		}
	}
	FreeRings(camera);
	GigeLog(GIGE_INFO "FreeDevice\n");
}

/* Tunable 0xB001 and the defaults switch tracking off without counting. */
void GigeResendSwitchOffAll(void)
{
	struct GigEDevice *camera;

	GigeSpinLock();
	for (camera = g_gigEDevices; camera; camera = camera->next) {
		DRV_WRITE_ONCE(camera->resendActive, 0);
		camera->resendAbandoned = 0;
	}
	GigeSpinUnlock();
}

u16 GetNextReqID(struct GigEDevice *camera)
{
	camera->reqId = camera->reqId == 65535 ? 1 : (u16)(camera->reqId + 1);
	return camera->reqId;
}

int DoCheckMissingPacketBuffer(struct GigEDevice *camera)
{
	if (MissingCount(camera) < camera->missingSize - 1)
		return 1;
	GiveUp(camera);
	return 0;
}

/* ------------------------------------------------------------------------
 * Missing-packet requests
 * ------------------------------------------------------------------------ */

/* Highest packet id of block among the missing ring's entries, if any. */
static int HighestEntered(struct GigEDevice *camera, u16 block, u32 *highest)
{
	u32 i = camera->missingRead;
	int found = 0;

	while (i != camera->missingWrite) {
		struct MissingPacketEntry *entry;

		i = GigeRingNext(i, camera->missingSize);
		entry = &camera->missing[i];
		if ((u16)entry->blockId != block || (found && entry->packetId <= *highest))
			continue;
		*highest = entry->packetId;
		found = 1;
	}
	return found;
}

/* Writes one request run first ... last of block; the first entry carries
 * the request. 0 when the ring filled up and the block was given up.
 *
 * Gaps are found in packet order, so every packet of the block below its
 * highest entry in the ring was either seen or entered already. A run that
 * reaches into that range is a gap found again (the stored walk replays with
 * the highest packet id it had before the packets were stored) and starts
 * after it: the camera is asked once, and no second copy of the packet comes
 * back to count twice towards the block. */
static int WriteRun(struct GigEDevice *camera, u16 block, u32 first, u32 last, u32 repeat)
{
	u32 pid, entered = 0;

	if (HighestEntered(camera, block, &entered) && entered >= first) {
		if (entered >= last)
			return 1;
		first = entered + 1;
	}
	for (pid = first; pid <= last; pid++) {
		u32 slot = GigeRingNext(camera->missingWrite, camera->missingSize);
		struct MissingPacketEntry *entry = &camera->missing[slot];

		if (MissingCount(camera) >= camera->missingSize - 1) {
			GiveUp(camera);
			return 0;
		}
		AOX_ZeroMemory(entry, sizeof(*entry));
		entry->packetId = pid;
		entry->blockId = block;
		entry->firstHigh = (u8)(first >> 16);
		entry->lastHigh = (u8)(last >> 16);
		PutBe16(&entry->firstLowBe, first & 0xFFFF);
		PutBe16(&entry->lastLowBe, last & 0xFFFF);
		PutBe16(&entry->blockIdBe, block);
		if (pid == first) {
			RememberAsked(camera, block, first, last);
			entry->outstanding = 1;
			if (DoPacketResend(camera, entry, repeat)) {
				entry->resent = 1;
				CountAdd(&g_counterPacketResends, &camera->counterPacketResends, 1);
			} else {
				entry->responseTicks =
					DRV_READ_ONCE(g_packetResendResponseTimeout) / 2;
			}
		}
		camera->missingWrite = slot;
		CountAdd(&g_counterMissingPackets, &camera->counterMissingPackets, 1);
		if (MissingCount(camera) >= camera->missingSize - 1) {
			GiveUp(camera);
			return 0;
		}
		if (pid == 0xFFFFFFFFu)
			break;
	}
	return 1;
}

/* Highest packet id of block among the packets waiting in the stored ring,
 * if any. */
static int HighestStored(struct GigEDevice *camera, u16 block, u32 *highest)
{
	u32 i = camera->storedRead;
	int found = 0;

	while (i != camera->storedWrite) {
		struct StoredPacketEntry *entry;

		i = GigeRingNext(i, camera->storedSize);
		entry = &camera->stored[i];
		if (!entry->handle || entry->blockId != block ||
		    (found && entry->packetId <= *highest))
			continue;
		*highest = entry->packetId;
		found = 1;
	}
	return found;
}

/* Asks for packets first ... last of block that are not waiting in the
 * stored ring, for a block ahead of the tracked one or the tracked one while
 * its packets are stored. Such a block is stored in packet order up to
 * where it broke off, so what it misses of the run starts after its highest
 * packet stored. */
static int RequestUnstored(struct GigEDevice *camera, u16 block, u32 first, u32 last)
{
	u32 stored = 0;

	if (HighestStored(camera, block, &stored) && stored >= first) {
		if (stored >= last)
			return 1;
		first = stored + 1;
	}
	return WriteRun(camera, block, first, last, 0);
}

static int Request(struct GigEDevice *camera, u16 b, u32 p, int gapOfBlocks)
{
	u16 cur = camera->trackBlockId;
	u32 hi = camera->highestPacketId;
	u32 trailer = camera->trailerPacketId;

	if (gapOfBlocks) {
		u32 n = GigeBlockDistance(cur, b);
		u16 block = cur;
		u32 k;

		/* The tracked block misses the rest of its packets as well: its
		 * trailer when every payload packet is in, or its tail once its
		 * packet count is known. Asking for the trailer alone would
		 * leave a lost tail to the idle timer, which never asks while
		 * the requests made here are outstanding. */
		if (!camera->calcPending && trailer > hi &&
		    !WriteRun(camera, cur, hi + 1, trailer, 0))
			return 0;
		for (k = 1; k <= n; k++) {
			u32 m = k < n ? camera->expectedPackets + 1 : p;

			block = GigeNextBlockId(block);
			if (m && !RequestUnstored(camera, block, 0, m - 1))
				return 0;
		}
		return 1;
	}
	if (b == cur) {
		if (p <= hi + 1 ||
		    ((p > trailer || p - hi - 1 > trailer) && camera->expectedPackets != 1))
			return 1;
		/* While its packet count is open the tracked block is stored as
		 * it comes, a late packet of it too. */
		if (camera->calcPending)
			return RequestUnstored(camera, b, hi + 1, p - 1);
		return WriteRun(camera, b, hi + 1, p - 1, 0);
	}
	if (p)
		return RequestUnstored(camera, b, 0, p - 1);
	return 1;
}

/* Looks for the entry of packet p of block b among read + 1 ... write.
 * Found: its mark is cleared, and an all-answered ring is emptied. */
static int Answered(struct GigEDevice *camera, u16 b, u32 p)
{
	u32 i = camera->missingRead;
	int found = 0, outstanding = 0;

	while (i != camera->missingWrite) {
		struct MissingPacketEntry *entry;

		i = GigeRingNext(i, camera->missingSize);
		entry = &camera->missing[i];
		if (!found && entry->packetId == p && entry->blockId == b) {
			entry->outstanding = 0;
			found = 1;
		}
		if (entry->outstanding)
			outstanding = 1;
	}
	if (!found)
		return 0;
	if (!outstanding)
		EmptyMissing(camera);
	return 1;
}

static int SearchOrRequest(struct GigEDevice *camera, u16 b, u32 p, int gapOfBlocks)
{
	if (Answered(camera, b, p))
		return 1;
	return Request(camera, b, p, gapOfBlocks);
}

static int QuietCheck(struct GigEDevice *camera, u16 b, u32 p, u8 f, int storeFlag, int gapOfBlocks)
{
	if (camera->missingRead == camera->missingWrite || f == GVSP_FORMAT_PAYLOAD || storeFlag)
		return 1;
	return SearchOrRequest(camera, b, p, gapOfBlocks);
}

/* A packet dropped as old or duplicate. A long run of them means tracking
 * went astray, so it is switched off until the next leader. The block being
 * tracked loses the packets dropped meanwhile: it is given up like any
 * other, and the next leader counts it (unless it was complete already).
 * A copy of a packet asked for lately is expected and not part of a run:
 * a quiet block's tail asked for may come twice or three times over. */
static int Ignore(struct GigEDevice *camera, u16 b, u32 p)
{
	CountAdd(&g_counterIgnoredPackets, &camera->counterIgnoredPackets, 1);
	if (WasAsked(camera, b, p))
		return 0;
	if (camera->ignoredInRow >= GIGE_MAX_IGNORED_IN_ROW)
		GiveUp(camera);
	camera->ignoredInRow++;
	return 0;
}

/* A payload packet of the tracked block; with needRequest an empty ring
 * leads to a request where it would otherwise continue. */
static int PayloadCheck(struct GigEDevice *camera, u16 b, u32 p, int fromStored, int needRequest)
{
	int empty = camera->missingRead == camera->missingWrite;
	u32 hi = camera->highestPacketId;

	if (!fromStored) {
		if (!MarkReceived(camera, b, p))
			return Ignore(camera, b, p);
		camera->receivedPackets++;
	}
	if (camera->expectedPackets <= 1 || p == hi + 1 || p < hi) {
		if (empty)
			return needRequest ? Request(camera, b, p, 0) : 1;
		return SearchOrRequest(camera, b, p, 0);
	}
	if (camera->storedRead == camera->storedWrite || fromStored)
		return empty ? Request(camera, b, p, 0) : SearchOrRequest(camera, b, p, 0);
	if (empty)
		return needRequest ? Request(camera, b, p, 0) : 1;
	if (camera->receivedPackets != camera->expectedPackets)
		return SearchOrRequest(camera, b, p, 0);
	return 1;
}

static int IsWrapAhead(struct GigEDevice *camera, u16 b, u16 cur)
{
	u32 n;

	if (b > GIGE_MAX_BLOCK_DIFFERENCE || cur <= GIGE_LAST_BLOCK_ID - GIGE_MAX_BLOCK_DIFFERENCE)
		return 0;
	n = GigeBlockDistance(cur, b);
	return n <= DRV_READ_ONCE(g_maxNewImagesPending) &&
	       (u64)n * ((u64)camera->trailerPacketId + 1) <= camera->missingSize - 1;
}

enum GigePacketClass GigeClassifyPacket(const struct GigePacketFacts *facts)
{
	enum GigeBlockState state = facts->state;
	int payload = facts->format == GVSP_FORMAT_PAYLOAD;

	if (state == GIGE_BLOCK_RECEIVING && !facts->sizing && facts->sameBlock && payload)
		return GIGE_PACKET_COUNTED;
	if (!facts->sizing && ((state == GIGE_BLOCK_COMPLETE &&
				facts->format == GVSP_FORMAT_LEADER && facts->nextBlock) ||
			       (state == GIGE_BLOCK_PAYLOAD_DONE &&
				facts->format == GVSP_FORMAT_TRAILER && facts->sameBlock)))
		return GIGE_PACKET_EXPECTED;
	if (facts->fromStored)
		return GIGE_PACKET_REPLAYED;
	if (facts->behind || (facts->sameBlock && facts->seenId) ||
	    (state == GIGE_BLOCK_PAYLOAD_DONE && facts->sameBlock && !payload))
		return GIGE_PACKET_OLD;
	return GIGE_PACKET_NEW;
}

/* A block numerically below cur counts as ahead only across the wrap; one
 * numerically above it but more than half the id space ahead lies behind,
 * across the wrap (65535 after 1): both are old, never a gap of thousands of
 * blocks. */
static int IsBehind(struct GigEDevice *camera, u16 b, u16 cur)
{
	return b < cur ? !IsWrapAhead(camera, b, cur) : GigeBlockDistance(cur, b) > 0x7FFF;
}

/* Whether blocks between the tracked one and b are missing altogether. */
static int GapOfBlocks(struct GigEDevice *camera, u16 b)
{
	u16 cur = camera->trackBlockId;

	switch (camera->blockState) {
	case GIGE_BLOCK_RECEIVING:
	case GIGE_BLOCK_PAYLOAD_DONE:
		return b != cur;
	case GIGE_BLOCK_COMPLETE:
		return b != GigeNextBlockId(cur);
	default:
		return 0;
	}
}

/* Whether a new packet shows packets missing before it that must be asked
 * for now. */
static int NeedsRequest(struct GigEDevice *camera, u16 b, u32 p, u8 f)
{
	u16 cur = camera->trackBlockId;
	int inTurn = b == camera->lastStoredBlockId && p == camera->lastStoredPacketId + 1;

	if (camera->calcPending) {
		/* The tracked block's packets are stored until its packet 1
		 * comes: its gaps are found against the last one stored. The
		 * highest packet id is the tracked block's own; a later block's
		 * id there would make its packets "old" and its gaps wrong. */
		if (!inTurn && b == camera->lastStoredBlockId && b == cur)
			camera->highestPacketId = camera->lastStoredPacketId;
		return !inTurn;
	}
	if (camera->missingRead == camera->missingWrite)
		return !inTurn;
	/* Requests are outstanding, so the packets stored now wait for them
	 * and are checked again when replayed. Not so the tracked block's
	 * trailer: it is replayed only once every payload packet is in, so
	 * the last payload packets it shows missing are asked for now, or
	 * never. */
	return f == GVSP_FORMAT_TRAILER && b == cur && camera->blockState == GIGE_BLOCK_RECEIVING &&
	       p > camera->highestPacketId + 1;
}

/* A packet that is neither old nor expected: stored (unless it is the
 * tracked block's trailer right after its last payload packet, which ends
 * the payload), and the gap before it asked for. */
static int CheckNewPacket(struct GigEDevice *camera, u16 b, u32 p, u8 f, int *storeFlag)
{
	int gapOfBlocks = GapOfBlocks(camera, b);
	int need = NeedsRequest(camera, b, p, f);

	*storeFlag = 1;
	if (f == GVSP_FORMAT_TRAILER && camera->blockState == GIGE_BLOCK_RECEIVING &&
	    p == camera->highestPacketId + 1 && b == camera->trackBlockId &&
	    camera->missingRead == camera->missingWrite) {
		camera->blockState = GIGE_BLOCK_PAYLOAD_DONE;
		camera->receivedPackets = camera->expectedPackets;
		*storeFlag = 0;
	}
	if (!need)
		return QuietCheck(camera, b, p, f, *storeFlag, gapOfBlocks);
	if (camera->missingRead != camera->missingWrite)
		return SearchOrRequest(camera, b, p, gapOfBlocks);
	return Request(camera, b, p, gapOfBlocks);
}

/* Checks packet p of block b (format f) against the tracked block: counts
 * it, asks for what it shows missing, or drops it as old. *storeFlag is set
 * when the packet must be stored for later. 0 when the packet is not to be
 * processed now. */
static int DoMissingPacketCheck(struct GigEDevice *camera, u16 b, u32 p, u8 f, int *storeFlag,
				int fromStored)
{
	u16 cur = camera->trackBlockId;
	struct GigePacketFacts facts = {
		.state = camera->blockState,
		.sizing = camera->calcPending != 0,
		.format = f,
		.fromStored = fromStored != 0,
		.sameBlock = b == cur,
		.nextBlock = b == GigeNextBlockId(cur),
		.seenId = p <= camera->highestPacketId,
		.behind = IsBehind(camera, b, cur),
	};

	switch (GigeClassifyPacket(&facts)) {
	case GIGE_PACKET_COUNTED:
		return PayloadCheck(camera, b, p, fromStored, 0);
	case GIGE_PACKET_EXPECTED:
	case GIGE_PACKET_REPLAYED:
		return QuietCheck(camera, b, p, f, *storeFlag, 0);
	case GIGE_PACKET_OLD:
		return Ignore(camera, b, p);
	default:
		return CheckNewPacket(camera, b, p, f, storeFlag);
	}
}

/* ------------------------------------------------------------------------
 * Block state
 * ------------------------------------------------------------------------ */

static int DoPacketCalc(struct GigEDevice *camera, u32 payload)
{
	u32 size = camera->expectedImageSize;

	camera->packetCalcDone = 1;
	if (size > DRV_READ_ONCE(g_maxImageSize) || payload == 0)
		return 0;
	if (payload >= size) {
		camera->expectedPackets = 1;
		camera->lastPacketSize = size;
	} else if (size % payload == 0) {
		camera->expectedPackets = size / payload;
		camera->lastPacketSize = payload;
	} else {
		camera->lastPacketSize = size % payload;
		camera->expectedPackets = size / payload + 1;
	}
	camera->trailerPacketId = camera->expectedPackets + 1;
	return 1;
}

/* The tracked block's trailer was processed: the block is complete, and the
 * requests still outstanding for it (or for a block before it) are over. The
 * timer would otherwise repeat them into the next block and, once the
 * retries ran out, give that block up. Requests for blocks ahead stay. */
static void EndBlock(struct GigEDevice *camera)
{
	u16 cur = camera->trackBlockId;
	u32 i = camera->missingRead;
	int outstanding = 0;

	camera->blockState = GIGE_BLOCK_COMPLETE;
	DRV_WRITE_ONCE(camera->idleTicks, 0);
	camera->receivedPackets = 0;
	while (i != camera->missingWrite) {
		struct MissingPacketEntry *entry;

		i = GigeRingNext(i, camera->missingSize);
		entry = &camera->missing[i];
		if (!GigeBlockAhead((u16)entry->blockId, cur))
			entry->outstanding = 0;
		if (entry->outstanding)
			outstanding = 1;
	}
	if (!outstanding)
		EmptyMissing(camera);
}

static void DoSetFlags(struct GigEDevice *camera, u16 b, u32 p, u8 f)
{
	if (camera->blockState == GIGE_BLOCK_COMPLETE && f == GVSP_FORMAT_LEADER &&
	    b == GigeNextBlockId(camera->trackBlockId)) {
		camera->blockState = GIGE_BLOCK_RECEIVING;
		if (GigeBlockAhead(b, camera->lastStoredBlockId))
			EmptyStored(camera);
	}
	if (camera->blockState == GIGE_BLOCK_PAYLOAD_DONE && f == GVSP_FORMAT_TRAILER &&
	    b == camera->trackBlockId) {
		EndBlock(camera);
		if (b == camera->lastStoredBlockId || GigeBlockAhead(b, camera->lastStoredBlockId))
			EmptyStored(camera);
	}
	if (camera->blockState == GIGE_BLOCK_RECEIVING &&
	    camera->receivedPackets == camera->expectedPackets)
		camera->blockState = GIGE_BLOCK_PAYLOAD_DONE;
	camera->trackBlockId = b;
	if (!(f == GVSP_FORMAT_PAYLOAD && p < camera->highestPacketId))
		camera->highestPacketId = p;
}

/* Step 2 of the stored walk and step 7 of the packet logic: derive the
 * block's packet count from its packet 1. 0 when the block was given up. */
static int CalcOnPacketOne(struct GigEDevice *camera, u16 b, u32 p, u8 f, u32 payload)
{
	if (camera->blockState != GIGE_BLOCK_RECEIVING)
		return 1;
	if (!camera->packetCalcDone)
		camera->calcPending = 1;
	if (p == 1 && f == GVSP_FORMAT_PAYLOAD && b == camera->trackBlockId) {
		if (!DoPacketCalc(camera, payload)) {
			GiveUp(camera);
			return 0;
		}
		camera->calcPending = 0;
	}
	return 1;
}

static void AcceptIncomplete(struct GigEDevice *camera)
{
	u32 lost = camera->expectedPackets - camera->receivedPackets;

	camera->incompleteAccepted = 1;
	EmptyMissing(camera);
	CountAdd(&g_counterLostPackets, &camera->counterLostPackets, lost);
	CountAdd(&g_counterIncompleteImages, &camera->counterIncompleteImages, 1);
}

static int CanAcceptIncomplete(struct GigEDevice *camera)
{
	return camera->blockState == GIGE_BLOCK_RECEIVING && !camera->calcPending &&
	       DRV_READ_ONCE(g_acceptIncompleteImage) == 1 &&
	       camera->expectedPackets >= camera->receivedPackets &&
	       camera->expectedPackets - camera->receivedPackets <=
		       DRV_READ_ONCE(g_maxIncompletePackets);
}

static void Replay(struct GigEDevice *camera, struct StoredPacketEntry *entry, u32 udpoff)
{
	ProcessGVSPMessage(camera, entry->handle, udpoff + 8);
}

/* A stored packet that can never be replayed: one of a block behind the
 * tracked one, the tracked block's leader (tracking began with it), any
 * packet of the tracked block once its trailer was processed, or a payload
 * packet counted already. Left in place it would end every walk before the
 * packets stored behind it, and they would be lost with the ring. */
static int StoredEntryStale(struct GigEDevice *camera, struct StoredPacketEntry *entry)
{
	u16 cur = camera->trackBlockId;

	if (GigeBlockAhead(cur, entry->blockId))
		return 1;
	if (entry->blockId != cur)
		return 0;
	if (entry->format == GVSP_FORMAT_LEADER || camera->blockState == GIGE_BLOCK_COMPLETE)
		return 1;
	return entry->format == GVSP_FORMAT_PAYLOAD && WasReceived(camera, cur, entry->packetId);
}

/* The walk stopped at an entry it cannot replay yet. Packets of the tracked
 * block that came late, out of order, may wait behind it: its payload
 * packets, and its trailer once every payload packet is in. They are
 * replayed where they are (the walk skips them later as stale), so that the
 * block can end and the walk go on. 1 when one was replayed. */
static int ReplayTrackedBehind(struct GigEDevice *camera, u32 udpoff)
{
	u16 cur = camera->trackBlockId;
	u32 i = camera->storedRead;

	while (i != camera->storedWrite) {
		struct StoredPacketEntry *entry;

		i = GigeRingNext(i, camera->storedSize);
		entry = &camera->stored[i];
		if (entry->blockId != cur || !entry->handle)
			continue;
		/* Only ids the map holds: a replay must mark its entry stale. */
		if (entry->format == GVSP_FORMAT_PAYLOAD &&
		    camera->blockState == GIGE_BLOCK_RECEIVING && !camera->calcPending &&
		    entry->packetId < GIGE_RECEIVED_IDS &&
		    MarkReceived(camera, cur, entry->packetId)) {
			camera->receivedPackets++;
			Answered(camera, cur, entry->packetId);
			Replay(camera, entry, udpoff);
			if (camera->receivedPackets == camera->expectedPackets)
				camera->blockState = GIGE_BLOCK_PAYLOAD_DONE;
			return 1;
		}
		if (entry->format == GVSP_FORMAT_TRAILER &&
		    camera->blockState == GIGE_BLOCK_PAYLOAD_DONE) {
			Answered(camera, cur, entry->packetId);
			Replay(camera, entry, udpoff);
			EndBlock(camera);
			camera->highestPacketId = entry->packetId;
			return 1;
		}
	}
	return 0;
}

int DoCheckStoredPacketsBuffer(struct GigEDevice *camera, u32 udpoff)
{
	while (camera->storedRead != camera->storedWrite) {
		u32 slot = GigeRingNext(camera->storedRead, camera->storedSize);
		struct StoredPacketEntry *entry = &camera->stored[slot];
		u16 cur = camera->trackBlockId;
		int replayed = 0, needCheck = 0, scratch = 0;

		if (StoredEntryStale(camera, entry)) {
			camera->storedRead = slot;
			continue;
		}
		if (entry->format == GVSP_FORMAT_LEADER && entry->blockId == GigeNextBlockId(cur) &&
		    camera->blockState == GIGE_BLOCK_COMPLETE) {
			camera->expectedImageSize = entry->expectedImageSize;
			camera->packetCalcDone = 0;
		}
		if (!CalcOnPacketOne(camera, entry->blockId, entry->packetId, entry->format,
				     entry->payloadBytes))
			return 0;
		if (entry->format == GVSP_FORMAT_PAYLOAD && entry->blockId == cur &&
		    camera->blockState == GIGE_BLOCK_RECEIVING && !camera->calcPending &&
		    entry->handle) {
			if (MarkReceived(camera, entry->blockId, entry->packetId))
				camera->receivedPackets++;
			Replay(camera, entry, udpoff);
			replayed = 1;
			needCheck = entry->packetId != camera->highestPacketId + 1;
			if (camera->receivedPackets == camera->expectedPackets)
				camera->blockState = GIGE_BLOCK_PAYLOAD_DONE;
		} else if (entry->format == GVSP_FORMAT_TRAILER && entry->blockId == cur &&
			   camera->blockState == GIGE_BLOCK_PAYLOAD_DONE && entry->handle) {
			Replay(camera, entry, udpoff);
			replayed = 1;
			EndBlock(camera);
		} else if (entry->format == GVSP_FORMAT_LEADER &&
			   entry->blockId == GigeNextBlockId(cur) &&
			   camera->blockState == GIGE_BLOCK_COMPLETE && entry->handle) {
			Replay(camera, entry, udpoff);
			replayed = 1;
			camera->blockState = GIGE_BLOCK_RECEIVING;
		}
		if (!replayed || needCheck) {
			if (!DoMissingPacketCheck(camera, entry->blockId, entry->packetId,
						  entry->format, &scratch, 1)) {
				if (!camera->dropStoredOnRefusal)
					return 0;
				camera->dropStoredOnRefusal = 0;
				camera->storedRead = slot;
				continue;
			}
			if (!replayed) {
				if (ReplayTrackedBehind(camera, udpoff))
					continue;
				return 1;
			}
		}
		camera->trackBlockId = entry->blockId;
		if (!(entry->format == GVSP_FORMAT_PAYLOAD &&
		      entry->packetId < camera->highestPacketId))
			camera->highestPacketId = entry->packetId;
		camera->storedRead = slot;
	}
	return 1;
}

/* ------------------------------------------------------------------------
 * Packet entry
 * ------------------------------------------------------------------------ */

/* Image size announced by a leader, for the packet count. */
static u32 LeaderImageSize(struct GigEDevice *camera, void *pkt, u32 gvsp)
{
	u8 leader[44];
	u32 size;

	if (!GetDataFromPacket(leader, pkt, gvsp, 12))
		return 0;
	if (GigeBe16(&leader[10]) != OVRA_PAYLOAD_TYPE_IMAGE)
		return camera->imageInfo && camera->imageCount ? camera->imageInfo[0].RawDataSize
							       : 0;
	if (!GetDataFromPacket(leader, pkt, gvsp, 44) ||
	    !GigeImageSize(GigeBe32(&leader[20]), GigeBe32(&leader[24]), GigeBe32(&leader[28]),
			   GigeBe16(&leader[40]), GigeBe16(&leader[42]), &size))
		return 0;
	return size;
}

/* Tracking (re)starts on the leader of block b. After a give-up the blocks
 * from the tracked one up to b are lost; a tracked block whose trailer was
 * processed was delivered and is not among them. */
static int StartOnLeader(struct GigEDevice *camera, u16 b, u32 p)
{
	if (camera->resendAbandoned && GigeBlockAhead(b, camera->trackBlockId)) {
		CountAdd(&g_counterLostPackets, &camera->counterLostPackets, MissingCount(camera));
		CountAdd(&g_counterLostBlocks, &camera->counterLostBlocks,
			 GigeBlockDistance(camera->trackBlockId, b) -
				 (camera->blockState == GIGE_BLOCK_COMPLETE ? 1 : 0));
		camera->resendAbandoned = 0;
	}
	EmptyMissing(camera);
	EmptyStored(camera);
	ForgetReceived(camera);
	camera->expectedPackets = 0;
	DRV_WRITE_ONCE(camera->idleTicks, 0);
	camera->receivedPackets = 0;
	camera->packetCalcDone = 0;
	camera->incompleteAccepted = 0;
	camera->historyIndex = 0;
	camera->trackBlockId = b;
	camera->highestPacketId = p;
	camera->blockState = GIGE_BLOCK_RECEIVING;
	DRV_WRITE_ONCE(camera->resendActive, 1);
	return 1;
}

static int StorePacket(struct GigEDevice *camera, void *pkt, u32 udpoff, u32 len, const u32 hdr[2],
		       u16 b, u8 f)
{
	s16 ahead;

	if (!DoAddToStoredPacketsBuffer(pkt, camera, udpoff, len, hdr)) {
		GiveUp(camera);
		return 0;
	}
	ahead = (s16)(u16)(b - camera->trackBlockId);
	if (StoredCount(camera) < camera->storedSize - 2 &&
	    ahead < (s16)DRV_READ_ONCE(g_maxNewImagesPending))
		return 0;
	if (CanAcceptIncomplete(camera)) {
		AcceptIncomplete(camera);
		return 0;
	}
	GiveUp(camera);
	if (f == GVSP_FORMAT_LEADER)
		return StartOnLeader(camera, b, 0);
	return 0;
}

int DoPacketResendLogic(struct GigEDevice *camera, void *pkt, u32 udpoff, u32 len)
{
	u8 header[8];
	u32 hdr[2];
	u16 b;
	u8 f;
	u32 p;
	int storeFlag = 0;
	struct PacketHistoryEntry *history;

	if (len > GigeTailToData(pkt))
		len = GigeTailToData(pkt);
	if (udpoff > len || len - udpoff < GVSP_MIN_PACKET ||
	    !GetDataFromPacket(header, pkt, udpoff + 8, sizeof(header))) {
		camera->gvspStatistics[GVSP_STAT_REJECTED]++;
		return 0;
	}
	if (GigeBe16(&header[0]) != 0) {
		camera->gvspStatistics[GVSP_STAT_REJECTED]++;
		return 0;
	}
	GigeMemoryCopy(hdr, header, sizeof(hdr));
	b = GigeBe16(&header[2]);
	f = header[4];
	p = ((u32)header[5] << 16) | GigeBe16(&header[6]);
	if (f == GVSP_FORMAT_LEADER)
		camera->expectedImageSize = LeaderImageSize(camera, pkt, udpoff + 8);
	if (p == 1 && f == GVSP_FORMAT_PAYLOAD)
		camera->firstPacketPayload = len - udpoff - GVSP_MIN_PACKET;

	switch (DRV_READ_ONCE(camera->resendActive)) {
	case 1:
		break;
	case 0:
		return f == GVSP_FORMAT_LEADER ? StartOnLeader(camera, b, p) : 0;
	default:
		return 1;
	}

	camera->calcPending = 0;
	if (camera->historyIndex >= camera->historySize)
		camera->historyIndex = 0;
	history = &camera->history[camera->historyIndex];
	history->format = f;
	history->blockId = b;
	history->packetId = p;
	if (f == GVSP_FORMAT_LEADER && camera->blockState == GIGE_BLOCK_COMPLETE &&
	    b == GigeNextBlockId(camera->trackBlockId))
		camera->packetCalcDone = 0;
	if (!CalcOnPacketOne(camera, b, p, f, camera->firstPacketPayload))
		return 0;
	camera->historyIndex++;
	if (!camera->incompleteAccepted && !DoMissingPacketCheck(camera, b, p, f, &storeFlag, 0))
		return 0;

	if (camera->incompleteAccepted) {
		camera->incompleteAccepted = 0;
		if (!DoAddToStoredPacketsBuffer(pkt, camera, udpoff, len, hdr)) {
			GiveUp(camera);
			return 0;
		}
		camera->blockState = GIGE_BLOCK_PAYLOAD_DONE;
		camera->receivedPackets = camera->expectedPackets;
		DoCheckStoredPacketsBuffer(camera, udpoff);
		return 0;
	}
	if (storeFlag)
		return StorePacket(camera, pkt, udpoff, len, hdr, b, f);
	if (camera->storedRead == camera->storedWrite) {
		DoSetFlags(camera, b, p, f);
		return 1;
	}
	ProcessGVSPMessage(camera, pkt, udpoff + 8);
	DoSetFlags(camera, b, p, f);
	DoCheckStoredPacketsBuffer(camera, udpoff);
	return 0;
}

/* ------------------------------------------------------------------------
 * Timer
 * ------------------------------------------------------------------------ */

static void TimerIdleBlock(struct GigEDevice *camera)
{
	u32 nextWait = DRV_READ_ONCE(g_maxNextPacketWaiting) / 2;
	u32 missWait = DRV_READ_ONCE(g_maxMissingPacketWaiting) / 2;
	u32 ticks;

	if (camera->blockState != GIGE_BLOCK_RECEIVING &&
	    camera->blockState != GIGE_BLOCK_PAYLOAD_DONE)
		return;
	ticks = DRV_READ_ONCE(camera->idleTicks) + 1;
	DRV_WRITE_ONCE(camera->idleTicks, ticks);
	if (ticks == nextWait && camera->trailerPacketId > camera->highestPacketId) {
		u32 n = camera->trailerPacketId - camera->highestPacketId;

		if (n > camera->missingSize - 1) {
			GiveUp(camera);
			return;
		}
		if (!WriteRun(camera, camera->trackBlockId, camera->highestPacketId + 1,
			      camera->trailerPacketId, 1))
			return;
	}
	if (ticks >= nextWait + missWait)
		GiveUp(camera);
}

static void TimerOutstanding(struct GigEDevice *camera)
{
	u32 missWait = DRV_READ_ONCE(g_maxMissingPacketWaiting) / 2;
	u32 timeout = DRV_READ_ONCE(g_packetResendResponseTimeout) / 2;
	u32 retry = MaxRetry();
	u32 i = camera->missingRead;

	while (i != camera->missingWrite) {
		struct MissingPacketEntry *entry;

		i = GigeRingNext(i, camera->missingSize);
		entry = &camera->missing[i];
		if (!entry->outstanding)
			continue;
		if (missWait == 0 || entry->resent >= retry) {
			entry->outstanding = 0;
			if (CanAcceptIncomplete(camera))
				AcceptIncomplete(camera);
			else
				GiveUp(camera);
			return;
		}
		if (entry->responseTicks >= timeout && entry->resent < retry &&
		    DoPacketResend(camera, entry, 1)) {
			entry->resent++;
			entry->responseTicks = 0;
			CountAdd(&g_counterPacketResends, &camera->counterPacketResends, 1);
		}
		entry->responseTicks++;
	}
}

void DoTimerCallbackWorkFunction(u32 key)
{
	struct GigEDevice *camera;

	for (camera = g_gigEDevices; camera; camera = camera->next) {
		if (camera->timerKey != key || DRV_READ_ONCE(camera->resendActive) != 1 ||
		    DRV_READ_ONCE(g_enablePacketResend) != 1)
			continue;
		if (camera->missingRead == camera->missingWrite)
			TimerIdleBlock(camera);
		else
			TimerOutstanding(camera);
	}
}
