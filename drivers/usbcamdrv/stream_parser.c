// SPDX-License-Identifier: GPL-2.0
/*
 * Leader and trailer of a USB3 Vision stream block, and the line length of
 * the supported pixel formats.
 */
#include "u3v_core.h"

// Turns the raw leader and trailer bytes of a frame into its info record and works out line
// lengths from a table of pixel formats. Both capture engines call parse_leader first, size and
// fill the payload buffers, then call parse_trailer, which depends on the block id, payload type
// and height the leader left in frame->info. Either parser returns 0 on success; any other value
// makes the engines start a resync and keep the frame off the ready list.
#define U3V_LEADER_MAGIC 0x4C563355u
#define U3V_TRAILER_MAGIC 0x54563355u
/* bytes a leader or trailer must have delivered for the fields parsed */
#define LEADER_COMMON_SIZE 28u
// The last image field read is the two-byte padding at offset 48, hence 50.
#define LEADER_IMAGE_SIZE 50u
#define TRAILER_COMMON_SIZE 28u
// Image trailers add a four-byte height at offset 28, hence 32.
#define TRAILER_IMAGE_SIZE 32u

enum line_rule {
	LINE_NONE,  /* unsupported: 8p */
	LINE_W8,    /* w / 8 */
	LINE_W4,    /* w / 4 */
	LINE_W2,    /* w / 2 */
	LINE_W,	    /* w */
	LINE_W4X5,  /* (w / 4) * 5 */
	LINE_W2X5,  /* (w / 2) * 5 */
	LINE_W2X3,  /* (w / 2) * 3 */
	LINE_2W,    /* 2w */
	LINE_W4X15, /* (w / 4) * 15 */
	LINE_W2X9,  /* (w / 2) * 9 */
	LINE_5W,    /* 5w */
	LINE_6W,    /* 6w */
};

struct format_range {
	u32 first;
	u32 last;
	u8 rule;
};

// Both ends of a range are inclusive. Rows are not in numeric order, so the lookup has to scan; a
// format without a row counts as unsupported.
static const struct format_range format_table[] = {
	{0x01010037, 0x01010037, LINE_W8},   {0x01020038, 0x01020038, LINE_W4},
	{0x01040039, 0x01040039, LINE_W2},   {0x01080001, 0x01080001, LINE_W},
	{0x01080008, 0x0108000B, LINE_W},    {0x020C005A, 0x020C005A, LINE_W},
	{0x0210003B, 0x0210003B, LINE_W},    {0x02180015, 0x02180015, LINE_W},
	{0x0218005B, 0x0218005B, LINE_W},    {0x02200017, 0x02200017, LINE_W},
	{0x010A0046, 0x010A0046, LINE_W4X5}, {0x010A0052, 0x010A0052, LINE_W2X5},
	{0x010A0054, 0x010A0054, LINE_W2X5}, {0x010A0056, 0x010A0056, LINE_W2X5},
	{0x010A0058, 0x010A0058, LINE_W2X5}, {0x010C0004, 0x010C0004, LINE_W2X3},
	{0x010C0006, 0x010C0006, LINE_W2X3}, {0x010C0026, 0x010C002D, LINE_W2X3},
	{0x010C0047, 0x010C0047, LINE_W2X3}, {0x010C0053, 0x010C0053, LINE_W2X3},
	{0x010C0055, 0x010C0055, LINE_W2X3}, {0x010C0057, 0x010C0057, LINE_W2X3},
	{0x010C0059, 0x010C0059, LINE_W2X3}, {0x01100003, 0x01100003, LINE_2W},
	{0x01100005, 0x01100005, LINE_2W},   {0x01100007, 0x01100007, LINE_2W},
	{0x0110000C, 0x01100013, LINE_2W},   {0x01100025, 0x01100025, LINE_2W},
	{0x0110002E, 0x01100031, LINE_2W},   {0x02300019, 0x02300019, LINE_2W},
	{0x0230001B, 0x0230001B, LINE_2W},   {0x0230004A, 0x0230004B, LINE_2W},
	{0x0240004C, 0x0240004C, LINE_2W},   {0x0240004E, 0x0240004E, LINE_2W},
	{0x02400050, 0x02400051, LINE_2W},   {0x021E0048, 0x021E0048, LINE_W4X15},
	{0x02240049, 0x02240049, LINE_W2X9}, {0x0228004D, 0x0228004D, LINE_5W},
	{0x0230004F, 0x0230004F, LINE_6W},
};

static int line_rule(u32 pixel_format)
{
	u32 i;

	for (i = 0; i < sizeof(format_table) / sizeof(format_table[0]); i++)
		if (pixel_format >= format_table[i].first && pixel_format <= format_table[i].last)
			return format_table[i].rule;
	return LINE_NONE;
}

int is_pixel_type_supported(u32 pixel_format)
{
	return line_rule(pixel_format) != LINE_NONE;
}

/* in 64 bits: a camera's width may make a line longer than 32 bits hold */
static u64 line_length(u32 width, u32 padding, u32 pixel_format)
{
	// Rules that divide do so before multiplying, so an incomplete pixel group is dropped: under
	// LINE_W2X3 a width of 1920 gives 2880, and a width of 5 gives 6, not 7.
	u64 w = width;
	u64 pad = 8ull * padding;

	switch (line_rule(pixel_format)) {
	case LINE_W8:
		return w / 8 + pad;
	case LINE_W4:
		return w / 4 + pad;
	case LINE_W2:
		return w / 2 + pad;
	case LINE_W:
		return w + pad;
	case LINE_W4X5:
		return (w / 4) * 5 + pad;
	case LINE_W2X5:
		return (w / 2) * 5 + pad;
	case LINE_W2X3:
		return (w / 2) * 3 + pad;
	case LINE_2W:
		return 2 * w + pad;
	case LINE_W4X15:
		return (w / 4) * 15 + pad;
	case LINE_W2X9:
		return (w / 2) * 9 + pad;
	case LINE_5W:
		return 5 * w + pad;
	case LINE_6W:
		return 6 * w + pad;
	default:
		// An unsupported format adds nothing for its width, and parse_leader does not refuse it on
		// that ground.
		return pad;
	}
}

/* 0 for a line that does not fit 32 bits: parse_leader refuses those */
u32 calculate_bytes_per_line(u32 w, u32 p, u32 pixel_format)
{
	u64 line = line_length(w, p, pixel_format);

	return line > 0xFFFFFFFFull ? 0 : (u32)line;
}

// Returns 1 for a payload type not handled here, and 2 for a short leader, a wrong magic or a line
// too long for 32 bits.
int parse_leader(struct frame_entry *frame)
{
	const u8 *l = frame->leader;
	_U3VFrameInfo *info = &frame->info;
	u32 type;

	memset_wrapper(info->Reserved, 0, sizeof(info->Reserved));
	if (frame->leader_length < LEADER_COMMON_SIZE || !is_equal(U3V_LEADER_MAGIC, l, 4))
		return 2;
	type = (u32)read_number_from_memory(l + 18, 2);
	if (type != OVRA_PAYLOAD_TYPE_IMAGE && type != OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK &&
	    type != OVRA_PAYLOAD_TYPE_U3V_CHUNK)
		return 1;
	if (type != OVRA_PAYLOAD_TYPE_U3V_CHUNK && frame->leader_length < LEADER_IMAGE_SIZE)
		return 2;
	info->BlockId = (u32)read_number_from_memory(l + 8, 8);
	info->PayloadType = (u16)type;
	info->CameraTimestamp = read_number_from_memory(l + 20, 8);
	// Chunk blocks stop here: the geometry fields keep their earlier contents, and 28 bytes of
	// leader are enough.
	if (type == OVRA_PAYLOAD_TYPE_U3V_CHUNK)
		return 0;
	info->PixelFormat = (u32)read_number_from_memory(l + 28, 4);
	info->SizeX = (u32)read_number_from_memory(l + 32, 4);
	info->SizeY = (u32)read_number_from_memory(l + 36, 4);
	info->OffsetX = (u32)read_number_from_memory(l + 40, 4);
	info->OffsetY = (u32)read_number_from_memory(l + 44, 4);
	info->PaddingX = (u32)read_number_from_memory(l + 48, 2);
	info->PaddingY = 0;
	// Tests the 64-bit length itself, because calculate_bytes_per_line would already have turned
	// the overflow into 0. A width of 0x80000000 under LINE_2W is the first to fail.
	if (line_length(info->SizeX, info->PaddingX, info->PixelFormat) > 0xFFFFFFFFull)
		return 2;
	info->BytesPerLine =
		calculate_bytes_per_line(info->SizeX, info->PaddingX, info->PixelFormat);
	return 0;
}

int parse_trailer(struct frame_entry *frame)
{
	const u8 *t = frame->trailer;
	_U3VFrameInfo *info = &frame->info;
	u32 status, size_y;
	u64 valid;

	if (frame->trailer_length < TRAILER_COMMON_SIZE || !is_equal(U3V_TRAILER_MAGIC, t, 4))
		return 2;
	// A trailer must close the same block the leader opened.
	if (read_number_from_memory(t + 8, 8) != (u64)info->BlockId)
		return 3;
	status = (u32)read_number_from_memory(t + 16, 2);
	if (status == 0xA100)
		return 4;
	if (status == 0xA101)
		return 5;
	/* the caller maps and reads this many bytes: never more than the set */
	valid = read_number_from_memory(t + 20, 8);
	// Clamped before narrowing to 32 bits: with a 4096-byte set, a reported 0x100000010 becomes
	// 4096, whereas narrowing first would leave 0x10.
	if (valid > payload_set_total(frame->payload))
		valid = payload_set_total(frame->payload);
	switch (info->PayloadType) {
	case OVRA_PAYLOAD_TYPE_U3V_CHUNK:
		info->ValidPayloadSize = (u32)valid;
		return 0;
	case OVRA_PAYLOAD_TYPE_IMAGE:
	case OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK:
		if (frame->trailer_length < TRAILER_IMAGE_SIZE)
			return 2;
		info->ValidPayloadSize = (u32)valid;
		size_y = (u32)read_number_from_memory(t + 28, 4);
		// The trailer may lower the height but not raise it: after a leader of 1080 lines, 800 is
		// stored and 1200 is refused.
		if (size_y > info->SizeY)
			return 1;
		info->SizeY = size_y;
		return 0;
	default:
		return 1;
	}
}
