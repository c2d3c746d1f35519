// SPDX-License-Identifier: GPL-2.0
/*
 * The synchronous capture engine: one frame as a chain of blocking bulk
 * reads in the capture thread.
 */
#include "u3v_core.h"

/* 0, or the failed transfer's error */
static int sync_read(struct stream_context *sc, void *buf, u32 length, int *actual)
{
	int ret;

	*actual = 0;
	/* a reset holds the stream: no transfer starts until it is over */
	if (DRV_READ_ONCE(sc->reset_hold))
		return get_eio();
	ret = usb_bulk_msg_wrapper(sc->udev, sc->pipe, buf, (int)length, actual,
				   U3V_DEFAULT_TIMEOUT_MS);
	if (ret)
		dev_warn_ratelimited_argument_wrapper(sc->interface, "Sync transfer failed", ret);
	return ret;
}

/* 0, or the error of the transfer that failed */
int stream_engine_sync_frame(struct u3v_context *ctx, struct frame_entry *frame)
{
	struct stream_context *sc = &ctx->stream;
	struct payload_set *set;
	int actual;
	int ret;
	u32 i;

	/* a short or empty transfer must never leave an older leader to parse */
	memset_wrapper(frame->leader, 0, sc->packet_buffer_size);
	ret = sync_read(sc, frame->leader, sc->max_packet, &actual);
	if (ret)
		return ret;
	frame->leader_length = (u32)actual;
	if (parse_leader(frame) != 0) {
		capture_start_resync(sc);
		return 0;
	}
	capture_good_leader(sc);
	if (!check_buffer_size(frame, ctx))
		return 0;

	/* the frame's own set: its sizes may differ from the context's */
	set = frame->payload;
	for (i = 0; i < set->transfer_count; i++) {
		ret = sync_read(sc, set->transfers[i], set->transfer_size, &actual);
		if (ret)
			return ret;
	}
	if (set->final1_size) {
		ret = sync_read(sc, set->final1, set->final1_size, &actual);
		if (ret)
			return ret;
	}
	if (set->final2_size) {
		ret = sync_read(sc, set->final2, set->final2_size, &actual);
		if (ret)
			return ret;
	}
	stat_add(sc, STAT_PAYLOADS);

	memset_wrapper(frame->trailer, 0, sc->packet_buffer_size);
	ret = sync_read(sc, frame->trailer, sc->max_packet, &actual);
	if (ret)
		return ret;
	frame->trailer_length = (u32)actual;
	if (parse_trailer(frame) != 0) {
		capture_start_resync(sc);
		return 0;
	}
	stat_add(sc, STAT_TRAILERS);
	queue_move_by_id(sc, sc->free_list, sc->ready_list, frame->info.FrameId);
	return 0;
}
