// SPDX-License-Identifier: GPL-2.0
/*
 * The synchronous capture engine: one frame as a chain of blocking bulk
 * reads in the capture thread.
 */
#include "u3v_core.h"

static int sync_read(struct stream_context *sc, void *buf, u32 length, int *actual)
{
	int ret;

	*actual = 0;
	ret = usb_bulk_msg_wrapper(sc->udev, sc->pipe, buf, (int)length, actual,
				   U3V_DEFAULT_TIMEOUT_MS);
	if (ret) {
		pr_debug_argument_wrapper("Sync transfer failed", ret);
		return 0;
	}
	return 1;
}

void stream_engine_sync_frame(struct u3v_context *ctx, struct frame_entry *frame)
{
	struct stream_context *sc = &ctx->stream;
	struct payload_set *set;
	int actual;
	u32 i;

	/* a short or empty transfer must never leave an older leader to parse */
	memset_wrapper(frame->leader, 0, sc->packet_buffer_size);
	if (!sync_read(sc, frame->leader, sc->max_packet, &actual))
		return;
	frame->leader_length = (u32)actual;
	if (parse_leader(frame) != 0) {
		capture_start_resync(sc);
		return;
	}
	capture_good_leader(sc);
	if (!check_buffer_size(frame, ctx))
		return;

	/* the frame's own set: its sizes may differ from the context's */
	set = &frame->payload;
	for (i = 0; i < set->transfer_count; i++)
		if (!sync_read(sc, set->transfers[i], set->transfer_size, &actual))
			return;
	if (set->final1_size && !sync_read(sc, set->final1, set->final1_size, &actual))
		return;
	if (set->final2_size && !sync_read(sc, set->final2, set->final2_size, &actual))
		return;
	stat_add(sc, STAT_PAYLOADS);

	memset_wrapper(frame->trailer, 0, sc->packet_buffer_size);
	if (!sync_read(sc, frame->trailer, sc->max_packet, &actual))
		return;
	frame->trailer_length = (u32)actual;
	if (parse_trailer(frame) != 0) {
		capture_start_resync(sc);
		return;
	}
	stat_add(sc, STAT_TRAILERS);
	queue_move_by_id(sc, sc->free_list, sc->ready_list, frame->info.FrameId);
}
