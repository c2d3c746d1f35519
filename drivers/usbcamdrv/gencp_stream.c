// SPDX-License-Identifier: GPL-2.0
/*
 * The stream switch: writes to the camera's SI Control register start and
 * stop the capture thread.
 */
#include "u3v_core.h"

void gencp_watch_si_control(struct control_context *cc, u64 start, const u8 *data, u32 length)
{
	u64 si_control;

	/* without a SIRM there is no SI Control to watch */
	if (!cc->sirm_available)
		return;
	si_control = cc->sirm_address + SIRM_CONTROL;
	if (si_control < start || si_control - start >= length)
		return;
	switch (data[si_control - start]) {
	case 1:
		enable_streaming(&cc->owner->stream);
		break;
	case 0:
		disable_streaming(&cc->owner->stream);
		/* a stopped camera may leave its stream endpoint halted; the check
		 * uses no GenCP, so holding the channel here is harmless */
		if (cc->owner->stream.interface)
			check_endpoint(&cc->owner->stream);
		break;
	default:
		break;
	}
}

void enable_streaming(struct stream_context *sc)
{
	int enabled = 0;

	spin_lock_wrapper(sc->state_lock);
	/* only a running capture thread ever reports a stop back */
	if (sc->capture_state == CAPTURE_INACTIVE && sc->buffers_allocated &&
	    DRV_READ_ONCE(sc->present) && DRV_READ_ONCE(sc->capture_thread)) {
		DRV_WRITE_ONCE(sc->capture_state, CAPTURE_ACTIVE);
		enabled = 1;
	}
	spin_unlock_wrapper(sc->state_lock);
	if (enabled)
		wake_up_wrapper(sc->capture_queue);
}

static int capture_inactive(void *arg)
{
	struct stream_context *sc = arg;

	return DRV_READ_ONCE(sc->capture_state) == CAPTURE_INACTIVE;
}

void disable_streaming(struct stream_context *sc)
{
	int stopping = 0;

	spin_lock_wrapper(sc->state_lock);
	if (sc->capture_state == CAPTURE_ACTIVE)
		DRV_WRITE_ONCE(sc->capture_state, CAPTURE_STOPPING);
	/* a second stopper waits for the same end */
	stopping = sc->capture_state == CAPTURE_STOPPING;
	spin_unlock_wrapper(sc->state_lock);
	if (!stopping)
		return;
	wake_up_wrapper(sc->capture_queue);
	wake_up_wrapper(sc->transfer_queue);
	wait_event_interruptible_wrapper(sc->state_queue, capture_inactive, sc);
}
