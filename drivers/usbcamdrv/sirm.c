// SPDX-License-Identifier: GPL-2.0
/*
 * Stream interface register map: transfer sizes computed from the camera's
 * required sizes, written to the camera and kept in the stream context.
 */
#include "u3v_core.h"

enum {
	SIRM_LEADER,
	SIRM_TRANSFER,
	SIRM_COUNT,
	SIRM_FINAL1,
	SIRM_FINAL2,
	SIRM_TRAILER,
	SIRM_VALUES
};

/* the smallest multiple of 2^exp not below x; 0 when it does not fit u32 */
static int align_up(u32 x, u32 exp, u32 *out)
{
	u64 mask = (1ull << exp) - 1;
	u64 value = ((u64)x + mask) & ~mask;

	if (value > 0xFFFFFFFFull)
		return 0;
	*out = (u32)value;
	return 1;
}

int sirm_calculate(struct stream_context *sc, u32 payload, u32 alignment_exp, u32 req_leader,
		   u32 req_trailer, u32 *values)
{
	u32 packet = sc->max_packet;
	u32 size;

	/* an alignment beyond the largest transfer is none a transfer can
	 * honour, and it would size every buffer by the camera's whim */
	if (alignment_exp > U3V_MAX_ALIGNMENT_EXP) {
		dev_warn_ratelimited_wrapper(sc->interface, "Alignment above the driver's limit");
		return 0;
	}
	if (payload > U3V_MAX_FRAME_SIZE) {
		dev_warn_ratelimited_wrapper(sc->interface,
					     "Payload size above the driver's frame limit");
		return 0;
	}
	if (packet < req_leader || packet < req_trailer)
		return 0;
	if (!align_up(packet, alignment_exp, &values[SIRM_LEADER]))
		return 0;
	values[SIRM_TRAILER] = values[SIRM_LEADER];
	size = payload < U3V_MAX_TRANSFER_SIZE ? payload : U3V_MAX_TRANSFER_SIZE;
	if (!align_up(size, alignment_exp, &values[SIRM_TRANSFER]))
		return 0;
	/* a payload of 0 gives no transfers at all, and no division */
	if (values[SIRM_TRANSFER] == 0) {
		values[SIRM_COUNT] = 0;
		values[SIRM_FINAL1] = 0;
	} else {
		values[SIRM_COUNT] = payload / values[SIRM_TRANSFER];
		if (!align_up(payload - values[SIRM_COUNT] * values[SIRM_TRANSFER], alignment_exp,
			      &values[SIRM_FINAL1]))
			return 0;
	}
	values[SIRM_FINAL2] = 0;
	return 1;
}

static void keep_values(struct stream_context *sc, const u32 *values)
{
	sc->max_leader_size = values[SIRM_LEADER];
	sc->transfer_size = values[SIRM_TRANSFER];
	sc->transfer_count = values[SIRM_COUNT];
	sc->final1_size = values[SIRM_FINAL1];
	sc->final2_size = values[SIRM_FINAL2];
	sc->max_trailer_size = values[SIRM_TRAILER];
}

u32 sirm_payload_size(const struct stream_context *sc)
{
	u64 total = (u64)sc->transfer_size * sc->transfer_count + sc->final1_size + sc->final2_size;

	return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total;
}

/* 0, also when the camera failed the read; the error when the read never
 * reached the camera */
static int sirm_read(struct control_context *cc, u64 reg, u32 length, u8 *out)
{
	int ret = gencp_read(cc, GENCP_SPACE_SIRM, reg, length, out);

	return ret == get_enomem() || ret == get_eintr() || ret == get_erestartsys() ? ret : 0;
}

/* 0, or a negative error: the camera's sizes do not fit, or a read could not
 * be made */
int program_sirm(struct u3v_context *ctx)
{
	struct control_context *cc = &ctx->control;
	struct stream_context *sc = &ctx->stream;
	u8 info[4] = {0}, payload[8] = {0}, leader[4] = {0}, trailer[4] = {0};
	u32 values[SIRM_VALUES];
	int ret;
	u32 i;

	/* a register the camera does not answer counts as 0; one the driver
	 * could not even ask for (no memory, a signal) fails the programming */
	ret = sirm_read(cc, SIRM_INFO, 4, info);
	if (!ret)
		ret = sirm_read(cc, SIRM_REQ_PAYLOAD, 8, payload);
	if (!ret)
		ret = sirm_read(cc, SIRM_REQ_LEADER, 4, leader);
	if (!ret)
		ret = sirm_read(cc, SIRM_REQ_TRAILER, 4, trailer);
	if (ret)
		return ret;
	if (!sirm_calculate(sc, (u32)read_number_from_memory(payload, 4), info[0],
			    (u32)read_number_from_memory(leader, 4),
			    (u32)read_number_from_memory(trailer, 4), values))
		return get_einval();
	for (i = 0; i < SIRM_VALUES; i++)
		gencp_write_u32(cc, GENCP_SPACE_SIRM, SIRM_MAX_LEADER + 4 * i, values[i]);
	keep_values(sc, values);
	/* the capture side adapts sizes from these, never through the channel */
	sc->sirm_alignment_exp = info[0];
	sc->sirm_req_leader = (u32)read_number_from_memory(leader, 4);
	sc->sirm_req_trailer = (u32)read_number_from_memory(trailer, 4);
	sc->sirm_req_payload = (u32)read_number_from_memory(payload, 4);
	DRV_WRITE_ONCE(sc->sirm_cached, 1);
	return 0;
}

int override_sirm(u32 payload, struct u3v_context *ctx)
{
	struct stream_context *sc = &ctx->stream;
	u32 values[SIRM_VALUES];

	if (!DRV_READ_ONCE(sc->sirm_cached))
		return 0;
	if (!sirm_calculate(sc, payload, sc->sirm_alignment_exp, sc->sirm_req_leader,
			    sc->sirm_req_trailer, values))
		return 0;
	keep_values(sc, values);
	return 1;
}
