// SPDX-License-Identifier: GPL-2.0
/*
 * GenCP commands and acknowledges on the wire: building, checking, the
 * status bits, and little-endian numbers.
 */
#include "u3v_core.h"

#define GENCP_PREFIX_CONTROL 0x43563355u
#define GENCP_PREFIX_EVENT 0x45563355u
#define GENCP_READMEM_CMD 0x0800u
#define GENCP_WRITEMEM_CMD 0x0802u
#define GENCP_READMEM_ACK 0x0801u
#define GENCP_WRITEMEM_ACK 0x0803u
#define GENCP_PENDING_ACK 0x0805u
#define GENCP_HEADER_SIZE 12u
/* the SCD length is a 16-bit field: a write carries 8 bytes of address and
 * reserved words besides its data */
#define GENCP_MAX_READ_LENGTH 0xFFFFu
#define GENCP_MAX_WRITE_LENGTH (0xFFFFu - 8u)

u64 read_number_from_memory(const u8 *bytes, u32 n)
{
	u64 value = 0;

	if (n > 8)
		n = 8;
	while (n--)
		value = (value << 8) | bytes[n];
	return value;
}

void copy_to_memory_little_endian(u64 value, u8 *dst, u32 n)
{
	u32 i;

	for (i = 0; i < n && i < 8; i++) {
		dst[i] = (u8)value;
		value >>= 8;
	}
}

int is_equal(u64 value, const u8 *bytes, u32 n)
{
	u64 mask = n >= 8 ? ~0ull : ((1ull << (n * 8)) - 1);

	return read_number_from_memory(bytes, n) == (value & mask);
}

/* 1 and the base of the space, or 0 when the space is refused */
int gencp_space_base(struct control_context *cc, u32 space, u64 *base)
{
	switch (space) {
	case GENCP_SPACE_ABSOLUTE:
	case GENCP_SPACE_ABSOLUTE2:
		*base = 0;
		return 1;
	case GENCP_SPACE_SBRM:
		*base = cc->sbrm_address;
		return 1;
	case GENCP_SPACE_SIRM:
		*base = cc->sirm_address;
		return cc->sirm_available != 0;
	case GENCP_SPACE_EIRM:
		*base = cc->eirm_address;
		return cc->eirm_available != 0;
	default:
		/* no base is defined above 4 */
		return 0;
	}
}

/*
 * Builds the command of a read or a write into cmd (room for 20 + 65,527
 * bytes); GENCP_OK and its size, or GENCP_FATAL.
 */
int gencp_build_command(struct control_context *cc, const _U3VGenCPRequest *req, u8 *cmd, u32 *size)
{
	u64 base;
	u16 flags = 0;
	u32 length = req->Length;

	if ((req->Command != GENCP_CMD_READ && req->Command != GENCP_CMD_WRITE) ||
	    !gencp_space_base(cc, req->AddressSpace, &base) ||
	    (req->Command == GENCP_CMD_READ && length > GENCP_MAX_READ_LENGTH) ||
	    (req->Command == GENCP_CMD_WRITE && length > GENCP_MAX_WRITE_LENGTH)) {
		dev_dbg_wrapper(cc->interface, "Unable to structure request");
		return GENCP_FATAL;
	}
	if (req->Flags & 2u)
		flags = 0xC000;
	else if (req->Flags & 1u)
		flags = 0x4000;
	copy_to_memory_little_endian(GENCP_PREFIX_CONTROL, cmd, 4);
	copy_to_memory_little_endian(flags, cmd + 4, 2);
	copy_to_memory_little_endian(cc->request_id, cmd + 10, 2);
	copy_to_memory_little_endian(base + req->Address, cmd + 12, 8);
	if (req->Command == GENCP_CMD_READ) {
		copy_to_memory_little_endian(GENCP_READMEM_CMD, cmd + 6, 2);
		copy_to_memory_little_endian(12, cmd + 8, 2);
		copy_to_memory_little_endian(0, cmd + 20, 2);
		copy_to_memory_little_endian(length, cmd + 22, 2);
		*size = 24;
	} else {
		copy_to_memory_little_endian(GENCP_WRITEMEM_CMD, cmd + 6, 2);
		copy_to_memory_little_endian(length + 8, cmd + 8, 2);
		memcpy_wrapper(cmd + 20, req->Data, length);
		*size = 20 + length;
		gencp_watch_si_control(cc, base + req->Address, req->Data, length);
	}
	return GENCP_OK;
}

u32 gencp_ack_size(const _U3VGenCPRequest *req)
{
	if (req->Command == GENCP_CMD_READ)
		return GENCP_HEADER_SIZE + req->Length;
	if (req->Command == GENCP_CMD_WRITE)
		return 16;
	return GENCP_HEADER_SIZE;
}

/* a whole pending acknowledge: shorter than most answers it stands for */
int gencp_is_pending_ack(const u8 *ack, u32 got)
{
	return got >= GENCP_HEADER_SIZE + 4 && is_equal(GENCP_PENDING_ACK, ack + 6, 2);
}

u32 gencp_status_bit(u32 status)
{
	switch (status) {
	case 0xA001:
		return 0x400000;
	case 0xA002:
		return 0x800000;
	case 0xA003:
		return 0x1000000;
	case 0xA004:
		return 0x2000000;
	case 0xA005:
		return 0x8000000;
	}
	switch (status & 0xFFFu) {
	case 0x001:
		return 0x400;
	case 0x002:
		return 0x800;
	case 0x003:
		return 0x8000;
	case 0x004:
		return 0x2000;
	case 0x005:
		return 0x10000;
	case 0x006:
		return 0x4000;
	case 0x007:
		return 0x20000;
	case 0x00B:
		return 0x80000;
	case 0x00E:
		return 0x1000;
	case 0x00F:
		return 0x40000;
	case 0x0FF:
		return 0x100000;
	default:
		/* an error this table does not name is still an error: the
		 * generic one, so that no refusal reaches the caller as success */
		return (status & 0x8000u) ? 0x100000 : 0;
	}
}

/*
 * Checks a complete acknowledge of `got` bytes against the copy of the
 * record; GENCP_OK, GENCP_PENDING or GENCP_FAILED.
 */
int gencp_check_ack(struct control_context *cc, const u8 *ack, u32 got, _U3VGenCPRequest *copy)
{
	u32 status = (u32)read_number_from_memory(ack + 4, 2);
	u32 ack_id = (u32)read_number_from_memory(ack + 6, 2);
	u32 scd;

	if (!is_equal(GENCP_PREFIX_CONTROL, ack, 4)) {
		dev_warn_ratelimited_wrapper(cc->interface, "Wrong prefix in GenCP response");
		return GENCP_FAILED;
	}
	if (copy->Command == GENCP_CMD_READ || copy->Command == GENCP_CMD_WRITE) {
		if (status == 0xA002 || status == 0xA004)
			disable_streaming(&cc->owner->stream);
		copy->Flags = 0x100u | gencp_status_bit(status);
	}
	switch (ack_id) {
	case GENCP_READMEM_ACK:
		copy->Command = 3;
		break;
	case GENCP_WRITEMEM_ACK:
		copy->Command = 4;
		break;
	case GENCP_PENDING_ACK:
		copy->Command = 6;
		break;
	default:
		copy->Command = 7;
		break;
	}
	if (!is_equal(cc->request_id, ack + 10, 2)) {
		dev_warn_ratelimited_wrapper(cc->interface, "Wrong request_id in GenCP response");
		return GENCP_FAILED;
	}
	switch (ack_id) {
	case GENCP_PENDING_ACK:
		if (got < 16)
			break;
		DRV_WRITE_ONCE(cc->pending_delay, (u32)read_number_from_memory(ack + 14, 2));
		return GENCP_PENDING;
	case GENCP_WRITEMEM_ACK:
		if (got < 16)
			break;
		copy->Length = (u32)read_number_from_memory(ack + 14, 2);
		return GENCP_OK;
	case GENCP_READMEM_ACK:
		scd = (u32)read_number_from_memory(ack + 8, 2);
		if (scd > got - GENCP_HEADER_SIZE)
			scd = got - GENCP_HEADER_SIZE;
		if (scd > OVRA_U3V_GENCP_DATA_SIZE)
			scd = OVRA_U3V_GENCP_DATA_SIZE;
		memcpy_wrapper(copy->Data, ack + GENCP_HEADER_SIZE, scd);
		return GENCP_OK;
	}
	dev_warn_ratelimited_wrapper(cc->interface, "Wrong command_id in GenCP response");
	return GENCP_FAILED;
}
