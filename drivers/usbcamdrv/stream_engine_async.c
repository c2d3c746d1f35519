// SPDX-License-Identifier: GPL-2.0
/*
 * The asynchronous capture engine: one frame as a chain of URBs, one in
 * flight at a time, each completion processed as the one work item of the
 * device on "async_frame_ready". The work item is initialised once and
 * dispatches on the phase kept in the URB context.
 *
 * Whatever ends the wait for a frame (its end, the time-out, a stop), the
 * chain is aborted, the URB poisoned and the work cancelled before the
 * thread goes on, so no transfer and no work touches the frame afterwards.
 */
#include "u3v_core.h"

static void end_frame(struct stream_context *sc)
{
	DRV_WRITE_ONCE(sc->transfer_done, 1);
	wake_up_wrapper(sc->transfer_queue);
}

static void async_complete(struct u3v_urb *urb)
{
	struct urb_context *uc = urb_context_wrapper(urb);
	struct stream_context *sc = uc->stream;
	int status = urb_status_wrapper(urb);

	/* a killed URB */
	if (status == get_enoent())
		return;
	uc->status = status;
	uc->actual = urb_actual_length_wrapper(urb);
	queue_work_wrapper(sc->work_queue, sc->work);
}

static void submit(struct stream_context *sc, void *buf, u32 length, u32 phase)
{
	struct urb_context *uc = sc->urb_context;
	int ret;

	if (DRV_READ_ONCE(sc->chain_abort))
		return;
	uc->phase = phase;
	usb_fill_bulk_urb_wrapper(sc->urb, sc->udev, sc->pipe, buf, (int)length, async_complete,
				  uc);
	ret = usb_submit_urb_wrapper(sc->urb);
	if (ret) {
		dev_warn_ratelimited_wrapper(sc->interface, "Submit urb error");
		DRV_WRITE_ONCE(sc->transfer_error, ret);
		end_frame(sc);
	}
}

static void submit_trailer(struct stream_context *sc, struct frame_entry *frame)
{
	stat_add(sc, STAT_PAYLOADS);
	memset_wrapper(frame->trailer, 0, sc->packet_buffer_size);
	submit(sc, frame->trailer, sc->max_packet, U3V_PHASE_TRAILER);
}

static void submit_after_transfers(struct stream_context *sc, struct frame_entry *frame)
{
	if (frame->payload->final1_size)
		submit(sc, frame->payload->final1, frame->payload->final1_size, U3V_PHASE_FINAL1);
	else
		submit_trailer(sc, frame);
}

static void leader_done(struct u3v_context *ctx, struct frame_entry *frame, int actual)
{
	struct stream_context *sc = &ctx->stream;
	struct urb_context *uc = sc->urb_context;

	frame->leader_length = (u32)actual;
	if (parse_leader(frame) != 0) {
		capture_start_resync(sc);
		end_frame(sc);
		return;
	}
	capture_good_leader(sc);
	if (!check_buffer_size(frame, ctx)) {
		end_frame(sc);
		return;
	}
	uc->transfer_index = 0;
	if (frame->payload->transfer_count)
		submit(sc, frame->payload->transfers[0], frame->payload->transfer_size,
		       U3V_PHASE_PAYLOAD);
	else
		submit_after_transfers(sc, frame);
}

static void trailer_done(struct stream_context *sc, struct frame_entry *frame, int actual)
{
	frame->trailer_length = (u32)actual;
	if (parse_trailer(frame) != 0) {
		capture_start_resync(sc);
		end_frame(sc);
		return;
	}
	stat_add(sc, STAT_TRAILERS);
	queue_move_by_id(sc, sc->free_list, sc->ready_list, frame->info.FrameId);
	end_frame(sc);
}

void stream_engine_async_work(struct u3v_work *work)
{
	struct stream_context *sc = get_work_context_wrapper(work);
	struct urb_context *uc = sc->urb_context;
	struct frame_entry *frame = uc->frame;

	if (DRV_READ_ONCE(sc->chain_abort))
		return;
	if (uc->status) {
		DRV_WRITE_ONCE(sc->transfer_error, uc->status);
		end_frame(sc);
		return;
	}
	switch (uc->phase) {
	case U3V_PHASE_LEADER:
		leader_done(sc->owner, frame, uc->actual);
		break;
	case U3V_PHASE_PAYLOAD:
		uc->transfer_index++;
		if (uc->transfer_index < frame->payload->transfer_count)
			submit(sc, frame->payload->transfers[uc->transfer_index],
			       frame->payload->transfer_size, U3V_PHASE_PAYLOAD);
		else
			submit_after_transfers(sc, frame);
		break;
	case U3V_PHASE_FINAL1:
		if (frame->payload->final2_size)
			submit(sc, frame->payload->final2, frame->payload->final2_size,
			       U3V_PHASE_FINAL2);
		else
			submit_trailer(sc, frame);
		break;
	case U3V_PHASE_FINAL2:
		submit_trailer(sc, frame);
		break;
	default:
		trailer_done(sc, frame, uc->actual);
		break;
	}
}

/* a stop gives up the frame in progress: it would otherwise wait out the
 * frame time-out of a camera that sends nothing */
static int transfer_done_or_stop(void *arg)
{
	struct stream_context *sc = arg;

	return DRV_READ_ONCE(sc->transfer_done) ||
	       DRV_READ_ONCE(sc->capture_state) != CAPTURE_ACTIVE ||
	       DRV_READ_ONCE(sc->reset_hold) || kthread_should_stop_wrapper();
}

/* 0, or the error of the transfer that failed */
int stream_engine_async_frame(struct u3v_context *ctx, struct frame_entry *frame)
{
	struct stream_context *sc = &ctx->stream;
	struct urb_context *uc = sc->urb_context;

	DRV_WRITE_ONCE(sc->transfer_done, 0);
	DRV_WRITE_ONCE(sc->transfer_error, 0);
	DRV_WRITE_ONCE(sc->chain_abort, 0);
	uc->frame = frame;
	uc->transfer_index = 0;
	uc->stream = sc;
	memset_wrapper(frame->leader, 0, sc->packet_buffer_size);
	submit(sc, frame->leader, sc->max_packet, U3V_PHASE_LEADER);

	wait_event_interruptible_timeout_wrapper(sc->transfer_queue, transfer_done_or_stop, sc,
						 U3V_ASYNC_TIMEOUT_MS);
	/*
	 * Nothing of this chain may run once the thread goes on. The poison
	 * kills the URB in flight and refuses the submissions of a work item
	 * still running, so once the work is cancelled no URB is in flight and
	 * no completion can queue work against the next frame.
	 */
	DRV_WRITE_ONCE(sc->chain_abort, 1);
	usb_poison_urb_wrapper(sc->urb);
	cancel_work_sync_wrapper(sc->work);
	usb_unpoison_urb_wrapper(sc->urb);
	return DRV_READ_ONCE(sc->transfer_error);
}
