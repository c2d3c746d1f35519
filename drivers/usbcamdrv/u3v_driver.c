// SPDX-License-Identifier: GPL-2.0
/*
 * Probe, disconnect, open and release of the USB3 Vision device node.
 *
 * The interfaces of one interface association are probed one by one, in any
 * order; they share one private_data stored as the interface data of the
 * association's first (control) interface. The node is registered once the
 * last interface of the association has been probed.
 */
#include "u3v_core.h"

static int setup_control(struct private_data *pd, struct u3v_interface *intf)
{
	struct control_context *cc = &pd->context->control;
	struct u3v_usbdev *udev = interface_to_usbdev_wrapper(intf);
	int count = interface_endpoint_count_wrapper(intf);
	int in = 0, out = 0;
	int i;

	for (i = 0; i < count; i++) {
		struct u3v_endpoint *ep = interface_endpoint_wrapper(intf, i);

		if (!endpoint_is_bulk_wrapper(ep))
			return 0;
		if (endpoint_is_in_wrapper(ep)) {
			cc->ack_pipe = usb_rcvbulkpipe_wrapper(udev, get_endpoint_address(ep));
			cc->ack_max_packet = get_endpoint_max_packet_size(ep);
			in++;
		} else if (endpoint_is_out_wrapper(ep)) {
			cc->command_pipe = usb_sndbulkpipe_wrapper(udev, get_endpoint_address(ep));
			cc->command_max_packet = get_endpoint_max_packet_size(ep);
			out++;
		} else {
			return 0;
		}
	}
	if (in != 1 || out != 1)
		return 0;
	cc->initialized = 0;
	cc->split_transfers = 0;
	cc->sirm_available = 0;
	cc->eirm_available = 0;
	cc->max_command_length = 0;
	cc->max_ack_length = 0;
	cc->request_id = 0;
	cc->request_active = 0;
	cc->reset_waiting = 0;
	cc->response_time = U3V_DEFAULT_TIMEOUT_MS;
	cc->pending_delay = U3V_DEFAULT_TIMEOUT_MS;
	cc->interface = intf;
	cc->udev = udev;
	cc->owner = pd->context;
	pd->control_ready = 1;
	return 1;
}

/* exactly one bulk-in endpoint; other endpoints are ignored */
static struct u3v_endpoint *single_bulk_in(struct u3v_interface *intf)
{
	struct u3v_endpoint *found = NULL;
	int count = interface_endpoint_count_wrapper(intf);
	int i;

	for (i = 0; i < count; i++) {
		struct u3v_endpoint *ep = interface_endpoint_wrapper(intf, i);

		if (!endpoint_is_bulk_wrapper(ep) || !endpoint_is_in_wrapper(ep))
			continue;
		if (found)
			return NULL;
		found = ep;
	}
	return found;
}

static int setup_event(struct private_data *pd, struct u3v_interface *intf)
{
	struct event_context *ec = &pd->context->event;
	struct u3v_endpoint *ep = single_bulk_in(intf);

	if (!ep)
		return 0;
	ec->endpoint = get_endpoint_address(ep);
	ec->pipe = usb_rcvbulkpipe_wrapper(interface_to_usbdev_wrapper(intf), ec->endpoint);
	ec->max_packet = get_endpoint_max_packet_size(ep);
	ec->interface = intf;
	ec->owner = pd->context;
	ec->removal_state = WAIT_STATE_IDLE;
	ec->event_state = WAIT_STATE_IDLE;
	DRV_WRITE_ONCE(ec->unbound, 0);
	return 1;
}

static int setup_stream(struct private_data *pd, struct u3v_interface *intf)
{
	struct stream_context *sc = &pd->context->stream;
	struct u3v_endpoint *ep = single_bulk_in(intf);
	u32 buffer_size;

	if (!ep)
		return 0;
	/* a zero packet size leaves no room for a leader */
	if (get_endpoint_max_packet_size(ep) == 0)
		return 0;
	sc->endpoint = get_endpoint_address(ep);
	sc->udev = interface_to_usbdev_wrapper(intf);
	sc->pipe = usb_rcvbulkpipe_wrapper(sc->udev, sc->endpoint);
	sc->max_packet = get_endpoint_max_packet_size(ep);
	buffer_size = sc->max_packet;
	if (buffer_size < U3V_MIN_PACKET_BUFFER)
		buffer_size = U3V_MIN_PACKET_BUFFER;
	sc->packet_buffer_size = buffer_size;
	sc->capture_thread = NULL;
	sc->capture_state = CAPTURE_INACTIVE;
	sc->transfer_done = 0;
	sc->queues_initialized = 0;
	sc->buffers_allocated = 0;
	memset_wrapper(sc->statistics, 0, sizeof(sc->statistics));
	sc->synchronous = 0;
	sc->resynchronizing = 0;
	sc->interface = intf;
	sc->owner = pd->context;
	sc->present = 1;
	return 1;
}

/* the part of the device `intf` carries, by its protocol; 0 when it fails */
static int setup_interface(struct private_data *pd, struct u3v_interface *intf)
{
	switch (interface_protocol_wrapper(intf)) {
	case 0:
		return setup_control(pd, intf);
	case 1:
		return setup_event(pd, intf);
	case 2:
		return setup_stream(pd, intf);
	default:
		return 0;
	}
}

/* a stream or event interface bound again after its unbind joins the
 * device as it stands: its queue and buffers stay */
static int rebind_interface(struct private_data *pd, struct u3v_interface *intf)
{
	struct stream_context *sc = &pd->context->stream;
	struct u3v_endpoint *ep;

	if (interface_protocol_wrapper(intf) == 1) {
		pd->context->event.interface = intf;
		return 0;
	}
	ep = single_bulk_in(intf);
	if (interface_protocol_wrapper(intf) != 2 || !ep || intf != sc->interface ||
	    get_endpoint_address(ep) != sc->endpoint)
		return get_einval();
	mutex_lock_wrapper(sc->stream_mutex);
	DRV_WRITE_ONCE(sc->present, 1);
	if (sc->queues_initialized && !sc->capture_thread)
		DRV_WRITE_ONCE(sc->capture_thread,
			       kthread_run_wrapper(frame_capture_thread, pd->context,
						   "frame_capture_thread"));
	mutex_unlock_wrapper(sc->stream_mutex);
	return sc->capture_thread || !sc->queues_initialized ? 0 : get_einval();
}

static void probe_interface(struct private_data *pd, struct u3v_interface *intf)
{
	if (!setup_interface(pd, intf))
		pd->probe_failed = 1;
	pd->probe_count++;
}

/* the device as the last interface of the association makes it: its node,
 * or, when any part failed, nothing left behind */
static int final_probe(struct private_data *pd, struct u3v_interface *control_intf,
		       void *class_driver)
{
	int ret;

	if (!pd->control_ready || pd->probe_failed) {
		dev_warn_ratelimited_wrapper(control_intf, "Driver failed to initialize");
		ret = get_einval();
	} else {
		ret = usb_register_dev_wrapper(control_intf, class_driver);
		if (ret == 0) {
			pd->registered = 1;
			return 0;
		}
	}
	mutex_lock_wrapper(u3v_open_mutex_wrapper());
	usb_set_intfdata_wrapper(control_intf, NULL);
	mutex_unlock_wrapper(u3v_open_mutex_wrapper());
	u3v_device_put(pd);
	return ret;
}

/*
 * The device lives in the interface data of the association's control
 * interface. When another interface of the association is probed first,
 * it claims the control interface for the driver (the USB core then does
 * not probe it) and sets it up on the spot, so the device never sits in
 * the data of an interface the driver is not bound to.
 */
int u3v_probe(struct u3v_interface *intf, const void *id, void *class_driver)
{
	struct u3v_usbdev *udev = interface_to_usbdev_wrapper(intf);
	struct u3v_association *iad = interface_association_wrapper(intf);
	struct u3v_interface *control_intf = intf;
	struct private_data *pd;
	int interfaces = 1;
	int protocol = interface_protocol_wrapper(intf);

	/* without an association the interface stands alone */
	if (iad) {
		control_intf = association_first_interface_wrapper(iad, udev);
		interfaces = association_interface_count_wrapper(iad);
		if (!control_intf || interfaces < 1)
			return get_einval();
	}
	if (protocol < 0 || protocol > 2)
		return get_einval();

	pd = usb_get_intfdata_wrapper(control_intf);
	if (!pd) {
		pd = u3v_device_create(control_intf);
		if (!pd)
			return get_einval();
		if (intf == control_intf) {
			usb_set_intfdata_wrapper(control_intf, pd);
		} else {
			if (usb_driver_claim_interface_wrapper(control_intf, pd) != 0) {
				u3v_device_put(pd);
				return get_einval();
			}
			probe_interface(pd, control_intf);
		}
	}
	if (pd->registered)
		return rebind_interface(pd, intf);
	probe_interface(pd, intf);

	if ((int)pd->probe_count == interfaces)
		return final_probe(pd, control_intf, class_driver);
	return 0;
}

static int no_request_in_flight(void *arg)
{
	struct private_data *pd = arg;

	return DRV_READ_ONCE(pd->in_flight) == 0;
}

static struct u3v_interface *control_interface_of(struct u3v_interface *intf)
{
	struct u3v_association *iad = interface_association_wrapper(intf);

	if (!iad)
		return intf;
	return association_first_interface_wrapper(iad, interface_to_usbdev_wrapper(intf));
}

/*
 * The stream or the event interface alone leaves the driver (an unbind of
 * that interface): nothing of the driver may run on it afterwards. The
 * stream stops and its thread ends, and no request starts them again; a
 * device-event waiter is ended, as no event can come any more.
 */
static void interface_unbound(struct u3v_context *ctx, struct u3v_interface *intf)
{
	struct stream_context *sc = &ctx->stream;
	struct event_context *ec = &ctx->event;

	if (intf == sc->interface && DRV_READ_ONCE(sc->present)) {
		mutex_lock_wrapper(sc->stream_mutex);
		DRV_WRITE_ONCE(sc->present, 0);
		mutex_unlock_wrapper(sc->stream_mutex);
		disable_streaming(sc);
		mutex_lock_wrapper(sc->stream_mutex);
		stop_capture_thread(sc);
		mutex_unlock_wrapper(sc->stream_mutex);
	} else if (intf == ec->interface) {
		/* a mark of its own: a wait that begins later would overwrite
		 * the state with its own */
		DRV_WRITE_ONCE(ec->unbound, 1);
		wake_up_wrapper(ec->event_queue);
	}
}

void u3v_disconnect(struct u3v_interface *intf, void *class_driver)
{
	struct u3v_interface *control_intf = control_interface_of(intf);
	struct private_data *pd = control_intf ? usb_get_intfdata_wrapper(control_intf) : NULL;
	struct u3v_context *ctx;

	/* only the control interface carries the device (it is bound whenever
	 * another interface is); an association whose final probe failed has
	 * no interface data any more */
	if (!pd)
		return;
	if (intf != control_intf) {
		interface_unbound(pd->context, intf);
		return;
	}
	ctx = pd->context;

	/* the mark is seen with everything before it; the barrier orders it
	 * before the count of requests in flight is read (a request counts
	 * itself in, then reads the mark: one of the two sees the other) */
	DRV_WRITE_ONCE(ctx->stream.present, 0);
	DRV_STORE_RELEASE(pd->disconnected, 1);
	DRV_SMP_MB();
	wake_up_wrapper(ctx->control.request_queue);

	disable_streaming(&ctx->stream);
	u3v_events_disconnect(ctx);

	/* requests that entered before the mark finish before anything goes;
	 * a signal cannot end this wait, so it never turns into a spin */
	wait_event_wrapper(pd->teardown_queue, no_request_in_flight, pd);

	stop_capture_thread(&ctx->stream);

	if (pd->registered) {
		usb_deregister_dev_wrapper(intf, class_driver);
		pd->registered = 0;
	}
	mutex_lock_wrapper(u3v_open_mutex_wrapper());
	usb_set_intfdata_wrapper(intf, NULL);
	mutex_unlock_wrapper(u3v_open_mutex_wrapper());
	/* the buffers and the queue go with the last reference: now, or when
	 * the opener releases the node; pages a caller still maps stay with
	 * the mapping */
	u3v_device_put(pd);
}

static struct u3v_context *context_of(struct u3v_interface *intf)
{
	struct u3v_interface *control_intf = control_interface_of(intf);
	struct private_data *pd = control_intf ? usb_get_intfdata_wrapper(control_intf) : NULL;

	return pd ? pd->context : NULL;
}

/*
 * Around a port reset: the control channel is held so no transaction spans
 * the reset, and the stream is held so no transfer does.
 */
static void hold_for_reset(struct u3v_interface *intf, int hold)
{
	struct u3v_context *ctx = context_of(intf);

	if (!ctx)
		return;
	if (intf == ctx->control.interface) {
		if (hold)
			gencp_channel_quiesce(&ctx->control);
		else
			gencp_channel_resume(&ctx->control);
	} else if (intf == ctx->stream.interface) {
		if (hold)
			capture_hold_for_reset(&ctx->stream);
		else
			capture_resume_after_reset(&ctx->stream);
	}
}

int u3v_pre_reset(struct u3v_interface *intf)
{
	hold_for_reset(intf, 1);
	return 0;
}

int u3v_post_reset(struct u3v_interface *intf)
{
	hold_for_reset(intf, 0);
	return 0;
}

int u3v_open(struct u3v_inode *inode, struct u3v_file *file, struct u3v_mutex *open_mutex,
	     void *usb_driver)
{
	struct u3v_interface *intf;
	struct private_data *pd;
	int ret = get_enodev();

	mutex_lock_wrapper(open_mutex);
	intf = usb_find_interface_wrapper(usb_driver, iminor_wrapper(inode));
	pd = intf ? usb_get_intfdata_wrapper(intf) : NULL;
	/* the camera is gone (or going) */
	if (!pd || DRV_LOAD_ACQUIRE(pd->disconnected))
		goto out;
	if (pd->is_open) {
		dev_dbg_wrapper(intf, "Device file already open");
		ret = get_ebusy();
		goto out;
	}
	pd->is_open = 1;
	pd->file = file;
	u3v_device_get(pd);
	file_set_private_data_wrapper(file, pd);
	ret = 0;
out:
	mutex_unlock_wrapper(open_mutex);
	return ret;
}

int u3v_release(struct u3v_inode *inode, struct u3v_file *file, struct u3v_mutex *open_mutex)
{
	struct private_data *pd;

	mutex_lock_wrapper(open_mutex);
	pd = file_private_data_wrapper(file);
	if (!pd) {
		mutex_unlock_wrapper(open_mutex);
		return 0;
	}
	pd->is_open = 0;
	/* the file goes away: nothing may point to it afterwards */
	pd->file = NULL;
	file_set_private_data_wrapper(file, NULL);
	mutex_unlock_wrapper(open_mutex);

	/* no unmapping here: every mapping held the file, so none is left, and
	 * at process exit the process has no memory map any more */
	mutex_lock_wrapper(pd->context->stream.stream_mutex);
	forget_all_mappings(pd->context);
	mutex_unlock_wrapper(pd->context->stream.stream_mutex);
	u3v_device_put(pd);
	return 0;
}
