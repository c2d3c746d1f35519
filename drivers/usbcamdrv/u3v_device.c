// SPDX-License-Identifier: GPL-2.0
/*
 * The device context: set-up, references, teardown, and the small requests
 * 1 to 5 (driver control, USB descriptors, port reset).
 *
 * private_data lives as long as anything may reach it: the device itself
 * (from the first probe to the disconnect) and an open file each hold one
 * reference; requests in flight are counted so the disconnect can wait for
 * them. The buffers, the queue and the context go with the last reference.
 */
#include "u3v_core.h"

static void context_teardown(struct private_data *pd)
{
	struct u3v_context *ctx = pd->context;
	struct stream_context *sc;

	if (ctx) {
		sc = &ctx->stream;
		stop_capture_thread(sc);
		if (sc->buffers_allocated)
			release_all_buffers(ctx);
		if (sc->queues_initialized)
			deinitialize_queue(ctx, 0);
		if (sc->urb) {
			usb_kill_urb_wrapper(sc->urb);
			usb_free_urb_wrapper(sc->urb);
		}
		if (sc->work_queue)
			destroy_workqueue_wrapper(sc->work_queue);
		if (sc->work)
			deallocate_work_wrapper(sc->work);
		kfree_wrapper(sc->urb_context);
		if (sc->ready_list)
			list_head_deallocate_wrapper(sc->ready_list);
		if (sc->free_list)
			list_head_deallocate_wrapper(sc->free_list);
		if (sc->hold_list)
			list_head_deallocate_wrapper(sc->hold_list);
		if (sc->queue_lock)
			spin_lock_deinit_wrapper(sc->queue_lock);
		if (sc->state_lock)
			spin_lock_deinit_wrapper(sc->state_lock);
		if (sc->stream_mutex)
			mutex_deinit_wrapper(sc->stream_mutex);
		gencp_channel_free(&ctx->control);
		if (ctx->control.request_queue)
			wait_queue_deinit_wrapper(ctx->control.request_queue);
		if (sc->capture_queue)
			wait_queue_deinit_wrapper(sc->capture_queue);
		if (sc->state_queue)
			wait_queue_deinit_wrapper(sc->state_queue);
		if (sc->transfer_queue)
			wait_queue_deinit_wrapper(sc->transfer_queue);
		if (ctx->event.removal_queue)
			wait_queue_deinit_wrapper(ctx->event.removal_queue);
		if (ctx->event.event_queue)
			wait_queue_deinit_wrapper(ctx->event.event_queue);
		kfree_wrapper(ctx);
	}
	if (pd->teardown_queue)
		wait_queue_deinit_wrapper(pd->teardown_queue);
	if (pd->mapping_lock)
		spin_lock_deinit_wrapper(pd->mapping_lock);
	if (pd->udev)
		usb_put_dev_wrapper(pd->udev);
	kfree_wrapper(pd);
}

struct private_data *u3v_device_create(struct u3v_interface *control_intf)
{
	struct private_data *pd = kzalloc_wrapper(sizeof(*pd));
	struct u3v_context *ctx;
	struct stream_context *sc;

	if (!pd)
		return NULL;
	/* the device record stays valid until the last reference goes, past
	 * the disconnect: the URB and a late release still name it */
	pd->udev = usb_get_dev_wrapper(interface_to_usbdev_wrapper(control_intf));
	pd->mapping_lock = spin_lock_init_wrapper();
	if (!pd->mapping_lock)
		goto fail;
	ctx = kzalloc_wrapper(sizeof(*ctx));
	pd->context = ctx;
	if (!ctx)
		goto fail;
	ctx->device = pd;
	ctx->control.owner = ctx;
	ctx->stream.owner = ctx;
	ctx->event.owner = ctx;
	sc = &ctx->stream;

	pd->teardown_queue = wait_queue_init_wrapper();
	ctx->control.request_queue = wait_queue_init_wrapper();
	sc->capture_queue = wait_queue_init_wrapper();
	sc->state_queue = wait_queue_init_wrapper();
	sc->transfer_queue = wait_queue_init_wrapper();
	ctx->event.removal_queue = wait_queue_init_wrapper();
	ctx->event.event_queue = wait_queue_init_wrapper();
	sc->work_queue = alloc_workqueue_wrapper("async_frame_ready");
	sc->work = allocate_work_wrapper(sc);
	sc->urb = usb_alloc_urb_wrapper();
	sc->urb_context = kzalloc_wrapper(sizeof(*sc->urb_context));
	sc->ready_list = list_head_allocate_wrapper();
	sc->free_list = list_head_allocate_wrapper();
	sc->hold_list = list_head_allocate_wrapper();
	sc->queue_lock = spin_lock_init_wrapper();
	sc->state_lock = spin_lock_init_wrapper();
	sc->stream_mutex = mutex_init_wrapper();
	if (!pd->teardown_queue || !ctx->control.request_queue || !sc->capture_queue ||
	    !sc->state_queue || !sc->transfer_queue || !ctx->event.removal_queue ||
	    !ctx->event.event_queue || !sc->work_queue || !sc->work || !sc->urb ||
	    !sc->urb_context || !sc->ready_list || !sc->free_list || !sc->hold_list ||
	    !sc->queue_lock || !sc->state_lock || !sc->stream_mutex ||
	    gencp_channel_alloc(&ctx->control) != 0)
		goto fail;
	/* one work function for the whole chain: it dispatches on the phase */
	init_work_wrapper(sc->work, stream_engine_async_work);
	list_head_init_wrapper(sc->ready_list);
	list_head_init_wrapper(sc->free_list);
	list_head_init_wrapper(sc->hold_list);
	sc->capture_state = CAPTURE_INACTIVE;
	ctx->event.removal_state = WAIT_STATE_IDLE;
	ctx->event.event_state = WAIT_STATE_IDLE;
	pd->control_interface = control_intf;
	refcount_set_wrapper(&pd->references, 1);
	return pd;
fail:
	context_teardown(pd);
	return NULL;
}

void u3v_device_get(struct private_data *pd)
{
	refcount_inc_wrapper(&pd->references);
}

void u3v_device_put(struct private_data *pd)
{
	if (refcount_dec_and_test_wrapper(&pd->references))
		context_teardown(pd);
}

/* 1 when the request may run; the caller then calls u3v_request_leave */
int u3v_request_enter(struct private_data *pd)
{
	__atomic_add_fetch(&pd->in_flight, 1, __ATOMIC_SEQ_CST);
	DRV_SMP_MB();
	if (DRV_LOAD_ACQUIRE(pd->disconnected)) {
		u3v_request_leave(pd);
		return 0;
	}
	return 1;
}

void u3v_request_leave(struct private_data *pd)
{
	if (__atomic_sub_fetch(&pd->in_flight, 1, __ATOMIC_SEQ_CST) == 0)
		wake_up_wrapper(pd->teardown_queue);
}

int perform_driver_control(struct u3v_context *ctx, unsigned long arg)
{
	_U3VDriverControl rec;

	if (copy_from_user_wrapper(&rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	switch (rec.Operation) {
	case OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK:
		DRV_WRITE_ONCE(ctx->control.split_transfers, rec.Value != 0);
		return 0;
	case OVRA_U3V_CONTROL_SYNCHRONOUS_CAPTURE:
		DRV_WRITE_ONCE(ctx->stream.synchronous, rec.Value != 0);
		return 0;
	case OVRA_U3V_CONTROL_CLEAR_STATISTICS:
		stat_clear(&ctx->stream);
		return 0;
	case OVRA_U3V_CONTROL_READ_PARAMETER:
		if (rec.Selector == 0)
			rec.Value = ctx->control.max_command_length;
		return copy_to_user_wrapper(u3v_user(arg), &rec, sizeof(rec)) ? get_efault() : 0;
	default:
		return get_einval();
	}
}

static void swap16_at(u8 *buf, int offset)
{
	u8 low = buf[offset];

	buf[offset] = buf[offset + 1];
	buf[offset + 1] = low;
}

typedef int (*descriptor_fn)(struct u3v_usbdev *udev, u8 *buf, int size);

/*
 * A descriptor of `size` bytes to the caller with its 16-bit fields at
 * `swaps` (ending in 0) most significant first. The transfer buffer comes
 * from the heap: a host controller cannot reach a stack that is vmapped.
 */
static int copy_descriptor(struct u3v_context *ctx, unsigned long arg, descriptor_fn get, int size,
			   const u8 *swaps, const char *failure)
{
	u8 *desc = kzalloc_wrapper((size_t)size);
	int ret = 0;

	if (!desc)
		return get_einval();
	if (get(ctx->control.udev, desc, size) != size) {
		dev_dbg_wrapper(ctx->control.interface, failure);
		ret = get_einval();
	} else {
		for (; *swaps; swaps++)
			swap16_at(desc, *swaps);
		if (copy_to_user_wrapper(u3v_user(arg), desc, (unsigned long)size))
			ret = get_efault();
	}
	kfree_wrapper(desc);
	return ret;
}

int get_device_descriptor(struct u3v_context *ctx, unsigned long arg)
{
	/* USB release, vendor, product, device release */
	static const u8 swaps[] = {2, 8, 10, 12, 0};

	return copy_descriptor(ctx, arg, usb_get_device_descriptor_wrapper, 18, swaps,
			       "Error while obtaining device descriptor.");
}

int get_config_descriptor(struct u3v_context *ctx, unsigned long arg)
{
	static const u8 swaps[] = {2, 0};

	return copy_descriptor(ctx, arg, usb_get_config_descriptor_wrapper, 9, swaps,
			       "Error while obtaining configuration descriptor.");
}

#define STRING_RECORD_SIZE 257

int get_string_descriptor(struct u3v_context *ctx, unsigned long arg)
{
	u8 rec[STRING_RECORD_SIZE];
	int ret;

	if (copy_from_user_wrapper(rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	ret = usb_string_wrapper(ctx->control.udev, rec[0], (char *)&rec[1], 256);
	if (ret < 0) {
		dev_dbg_argument_wrapper(ctx->control.interface,
					 "Error while obtaining string descriptor. Code:", ret);
		return get_einval();
	}
	return copy_to_user_wrapper(u3v_user(arg), rec, sizeof(rec)) ? get_efault() : 0;
}

int reset_device(struct u3v_context *ctx, unsigned long arg)
{
	struct control_context *cc = &ctx->control;
	struct stream_context *sc = &ctx->stream;
	int ret;

	/* the reset rebinds the interfaces: only under the device lock */
	ret = usb_lock_device_for_reset_wrapper(cc->udev, cc->interface);
	if (ret == 0) {
		__acquire(cc->udev); /* taken when the lock call gives 0 */
		ret = usb_reset_device_wrapper(cc->udev);
		usb_unlock_device_wrapper(cc->udev);
	}
	if (ret == get_enodev()) {
		dev_dbg_wrapper(ctx->control.interface, "Device not connected");
		return get_einval();
	}
	if (sc->interface) {
		usb_set_halt_wrapper(sc->udev, sc->pipe);
		usb_clear_halt_wrapper(sc->udev, sc->pipe);
	}
	return 0;
}
