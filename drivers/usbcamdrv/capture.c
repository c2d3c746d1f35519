// SPDX-License-Identifier: GPL-2.0
/*
 * The capture thread "frame_capture_thread": waits for streaming, fills the
 * first free frame through the chosen engine, and hands the stop back to
 * the stopper. Also resynchronisation and the stream endpoint check.
 */
#include "u3v_core.h"

/* how long the thread waits for a frame to come back before it looks again */
#define U3V_FREE_FRAME_WAIT_MS 100u
/* the pause after a frame whose transfers failed, doubled while they keep
 * failing: an endpoint that fails at once must not keep the thread spinning */
#define U3V_RETRY_FIRST_MS 1u
#define U3V_RETRY_LONGEST_MS 100u

void stat_add(struct stream_context *sc, int which)
{
	/* 64-bit counters under a lock: an i386 kernel has no 64-bit atomics */
	spin_lock_wrapper(sc->state_lock);
	sc->statistics[which]++;
	spin_unlock_wrapper(sc->state_lock);
}

void stat_read(struct stream_context *sc, u64 *out)
{
	int i;

	spin_lock_wrapper(sc->state_lock);
	for (i = 0; i < 4; i++)
		out[i] = sc->statistics[i];
	spin_unlock_wrapper(sc->state_lock);
}

void stat_clear(struct stream_context *sc)
{
	int i;

	spin_lock_wrapper(sc->state_lock);
	for (i = 0; i < 4; i++)
		sc->statistics[i] = 0;
	spin_unlock_wrapper(sc->state_lock);
}

void capture_start_resync(struct stream_context *sc)
{
	if (DRV_READ_ONCE(sc->resynchronizing))
		return;
	dev_warn_ratelimited_wrapper(sc->interface, "Resynchronizing stream...");
	DRV_WRITE_ONCE(sc->resynchronizing, 1);
}

void capture_good_leader(struct stream_context *sc)
{
	stat_add(sc, STAT_LEADERS);
	if (!DRV_READ_ONCE(sc->resynchronizing))
		return;
	dev_dbg_ratelimited_wrapper(sc->interface, "Stream resynchronized");
	stat_add(sc, STAT_RESYNCS);
	DRV_WRITE_ONCE(sc->resynchronizing, 0);
}

void check_endpoint(struct stream_context *sc)
{
	u16 status = 0;

	if (usb_endpoint_status_wrapper(sc->udev, (u8)sc->endpoint, &status) < 0 || status == 1)
		usb_clear_halt_wrapper(sc->udev, sc->pipe);
}

static int capture_wanted(void *arg)
{
	struct stream_context *sc = arg;
	u32 state = DRV_READ_ONCE(sc->capture_state);

	return state == CAPTURE_ACTIVE || state == CAPTURE_STOPPING ||
	       kthread_should_stop_wrapper();
}

static int free_frame_or_stop(void *arg)
{
	struct stream_context *sc = arg;

	return !queue_list_empty(sc, sc->free_list) ||
	       DRV_READ_ONCE(sc->capture_state) != CAPTURE_ACTIVE ||
	       DRV_READ_ONCE(sc->reset_hold) || kthread_should_stop_wrapper();
}

static void set_inactive(struct stream_context *sc)
{
	spin_lock_wrapper(sc->state_lock);
	DRV_WRITE_ONCE(sc->capture_state, CAPTURE_INACTIVE);
	spin_unlock_wrapper(sc->state_lock);
	wake_up_wrapper(sc->state_queue);
}

static int stop_wanted(void *arg)
{
	struct stream_context *sc = arg;

	return DRV_READ_ONCE(sc->capture_state) != CAPTURE_ACTIVE || kthread_should_stop_wrapper();
}

static int not_held(void *arg)
{
	struct stream_context *sc = arg;

	return !DRV_READ_ONCE(sc->reset_hold) || kthread_should_stop_wrapper();
}

static int no_frame_running(void *arg)
{
	struct stream_context *sc = arg;

	return !DRV_LOAD_ACQUIRE(sc->in_frame);
}

/*
 * pre_reset of the stream interface: no transfer may span the port reset.
 * The URB is poisoned (the asynchronous engine gives up its frame), the
 * synchronous engine starts no read, and the frame running now ends before
 * this returns: within one read's time-out.
 */
void capture_hold_for_reset(struct stream_context *sc)
{
	DRV_WRITE_ONCE(sc->reset_hold, 1);
	/* the thread marks its frame, then looks at the hold: one of the two
	 * sees the other */
	DRV_SMP_MB();
	usb_poison_urb_wrapper(sc->urb);
	wake_up_wrapper(sc->capture_queue);
	wake_up_wrapper(sc->transfer_queue);
	wait_event_wrapper(sc->state_queue, no_frame_running, sc);
}

void capture_resume_after_reset(struct stream_context *sc)
{
	usb_unpoison_urb_wrapper(sc->urb);
	DRV_WRITE_ONCE(sc->reset_hold, 0);
	wake_up_wrapper(sc->capture_queue);
}

/* 0, or the error of a transfer that failed */
static int capture_frame(struct u3v_context *ctx)
{
	struct stream_context *sc = &ctx->stream;
	struct frame_entry *frame = queue_first_free(sc);

	if (!frame) {
		/* every frame is ready or held: wait for one to come back */
		wait_event_interruptible_timeout_wrapper(sc->capture_queue, free_frame_or_stop, sc,
							 U3V_FREE_FRAME_WAIT_MS);
		return 0;
	}
	if (DRV_READ_ONCE(sc->synchronous))
		return stream_engine_sync_frame(ctx, frame);
	return stream_engine_async_frame(ctx, frame);
}

/* one frame, unless a reset holds the stream; 0 or a transfer's error */
static int capture_one(struct u3v_context *ctx)
{
	struct stream_context *sc = &ctx->stream;
	int ret = 0;

	/* a mark: pre_reset waits on it with acquire */
	DRV_STORE_RELEASE(sc->in_frame, 1);
	DRV_SMP_MB();
	if (!DRV_READ_ONCE(sc->reset_hold))
		ret = capture_frame(ctx);
	DRV_STORE_RELEASE(sc->in_frame, 0);
	wake_up_wrapper(sc->state_queue);
	if (DRV_READ_ONCE(sc->reset_hold))
		wait_event_interruptible_wrapper(sc->capture_queue, not_held, sc);
	return ret;
}

/* the next pause after a failed frame; a stop ends it at once */
static u32 back_off(struct stream_context *sc, u32 pause)
{
	pause = pause ? pause * 2 : U3V_RETRY_FIRST_MS;
	if (pause > U3V_RETRY_LONGEST_MS)
		pause = U3V_RETRY_LONGEST_MS;
	wait_event_interruptible_timeout_wrapper(sc->capture_queue, stop_wanted, sc, pause);
	return pause;
}

int frame_capture_thread(void *data)
{
	struct u3v_context *ctx = data;
	struct stream_context *sc = &ctx->stream;
	u32 pause = 0;

	for (;;) {
		if (wait_event_interruptible_wrapper(sc->capture_queue, capture_wanted, sc) != 0 ||
		    kthread_should_stop_wrapper())
			break;
		if (!DRV_READ_ONCE(sc->buffers_allocated)) {
			set_inactive(sc);
			continue;
		}
		if (capture_one(ctx))
			pause = back_off(sc, pause);
		else
			pause = 0;
		if (DRV_READ_ONCE(sc->capture_state) == CAPTURE_STOPPING)
			set_inactive(sc);
	}
	/* nobody waits for a capture that no thread runs */
	set_inactive(sc);
	return 0;
}
