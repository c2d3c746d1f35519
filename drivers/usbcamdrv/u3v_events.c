// SPDX-License-Identifier: GPL-2.0
/*
 * Requests 20 and 21: waits for the device's removal or a device event, and
 * their end; the removal handshake with the disconnect.
 */
#include "u3v_core.h"

static int removal_ended(void *arg)
{
	struct u3v_context *ctx = arg;
	u32 state = DRV_READ_ONCE(ctx->event.removal_state);

	/* a waiter that entered after the disconnect looked sees the mark */
	return state == WAIT_STATE_SIGNALLED || state == WAIT_STATE_FINISHED ||
	       DRV_LOAD_ACQUIRE(ctx->device->disconnected);
}

static int event_ended(void *arg)
{
	struct u3v_context *ctx = arg;
	u32 state = DRV_READ_ONCE(ctx->event.event_state);

	return state == WAIT_STATE_SIGNALLED || state == WAIT_STATE_FINISHED ||
	       DRV_READ_ONCE(ctx->event.unbound) || DRV_LOAD_ACQUIRE(ctx->device->disconnected);
}

static int removal_idle(void *arg)
{
	struct u3v_context *ctx = arg;

	/* pairs with the waiter's release: its result is in the caller's
	 * record before the disconnect goes on */
	return DRV_LOAD_ACQUIRE(ctx->event.removal_state) == WAIT_STATE_IDLE;
}

int wait_event(struct u3v_context *ctx, unsigned long arg)
{
	struct event_context *ec = &ctx->event;
	_U3VEventWait rec;
	int copied;
	u32 state;

	if (copy_from_user_wrapper(&rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	if (rec.Request == OVRA_U3V_WAIT_REMOVAL) {
		DRV_STORE_RELEASE(ec->removal_state, WAIT_STATE_WAITING);
		if (wait_event_interruptible_wrapper(ec->removal_queue, removal_ended, ctx) != 0) {
			rec.Result = OVRA_U3V_WAIT_RESULT_INTERRUPTED;
		} else {
			state = DRV_READ_ONCE(ec->removal_state);
			rec.Result = state == WAIT_STATE_FINISHED ? OVRA_U3V_WAIT_RESULT_ENDED
								  : OVRA_U3V_WAIT_RESULT_REMOVED;
		}
		copied = copy_to_user_wrapper(u3v_user(arg), &rec, sizeof(rec)) == 0;
		/* the disconnect goes on once the waiter is out, its result
		 * copied first */
		DRV_STORE_RELEASE(ec->removal_state, WAIT_STATE_IDLE);
		wake_up_wrapper(ec->removal_queue);
		return copied ? 0 : get_efault();
	}
	if (rec.Request == OVRA_U3V_WAIT_EVENT_KIND) {
		DRV_WRITE_ONCE(ec->event_state, WAIT_STATE_WAITING);
		if (wait_event_interruptible_wrapper(ec->event_queue, event_ended, ctx) != 0) {
			rec.Result = OVRA_U3V_WAIT_RESULT_INTERRUPTED;
		} else {
			state = DRV_READ_ONCE(ec->event_state);
			rec.Result = state == WAIT_STATE_SIGNALLED ? OVRA_U3V_WAIT_RESULT_EVENT
								   : OVRA_U3V_WAIT_RESULT_ENDED;
		}
		return copy_to_user_wrapper(u3v_user(arg), &rec, sizeof(rec)) ? get_efault() : 0;
	}
	dev_dbg_wrapper(ctx->control.interface, "Unknown event request ID");
	return get_einval();
}

int wait_event_finish(struct u3v_context *ctx, unsigned long arg)
{
	struct event_context *ec = &ctx->event;
	_U3VEventWait rec;

	if (copy_from_user_wrapper(&rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	if (rec.Request > OVRA_U3V_WAIT_BOTH) {
		dev_dbg_wrapper(ctx->control.interface, "Unknown event request ID");
		return get_einval();
	}
	if (rec.Request == OVRA_U3V_WAIT_REMOVAL || rec.Request == OVRA_U3V_WAIT_BOTH) {
		DRV_STORE_RELEASE(ec->removal_state, WAIT_STATE_FINISHED);
		wake_up_wrapper(ec->removal_queue);
	}
	if (rec.Request == OVRA_U3V_WAIT_EVENT_KIND || rec.Request == OVRA_U3V_WAIT_BOTH) {
		DRV_WRITE_ONCE(ec->event_state, WAIT_STATE_FINISHED);
		wake_up_wrapper(ec->event_queue);
	}
	return copy_to_user_wrapper(u3v_user(arg), &rec, sizeof(rec)) ? get_efault() : 0;
}

/*
 * The disconnect's side: a removal waiter learns of the removal and is
 * waited for; an event waiter is ended (nothing will ever signal it).
 */
void u3v_events_disconnect(struct u3v_context *ctx)
{
	struct event_context *ec = &ctx->event;

	if (DRV_READ_ONCE(ec->removal_state) == WAIT_STATE_WAITING) {
		DRV_STORE_RELEASE(ec->removal_state, WAIT_STATE_SIGNALLED);
		wake_up_wrapper(ec->removal_queue);
		wait_event_wrapper(ec->removal_queue, removal_idle, ctx);
	}
	/* late waiters see the disconnected mark in their condition */
	wake_up_wrapper(ec->removal_queue);
	wake_up_wrapper(ec->event_queue);
}
