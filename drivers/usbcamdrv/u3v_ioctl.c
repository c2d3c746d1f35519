// SPDX-License-Identifier: GPL-2.0
/*
 * Request dispatch of the device node: request n runs handler n - 1, for its
 * whole request code only (type, direction, size and number). Each handler
 * gives 0 or a negative error number, which the request returns.
 */
#include "u3v_core.h"

typedef int (*u3v_handler)(struct u3v_context *ctx, unsigned long arg);

static int get_frame_handler(struct u3v_context *ctx, unsigned long arg)
{
	/* the file is the opener's; get_frame maps into its caller */
	return get_frame(ctx, arg, NULL);
}

static int free_buffers_handler(struct u3v_context *ctx, unsigned long arg)
{
	return free_buffers(ctx, arg);
}

static const u3v_handler u3v_handlers[] = {
	perform_driver_control,	     /* 1 */
	get_device_descriptor,	     /* 2 */
	get_config_descriptor,	     /* 3 */
	get_string_descriptor,	     /* 4 */
	reset_device,		     /* 5 */
	perform_device_control_init, /* 6 */
	perform_device_control,	     /* 7 */
	get_manifest_parameters,     /* 8 */
	initialize_queue,	     /* 9 */
	deinitialize_queue,	     /* 10 */
	reinitialize_queue,	     /* 11 */
	allocate_buffers,	     /* 12 */
	free_buffers_handler,	     /* 13 */
	get_stream_params,	     /* 14 */
	get_frame_handler,	     /* 15 */
	put_frame,		     /* 16 */
	hold_frame,		     /* 17 */
	get_queue_info,		     /* 18 */
	get_stream_statistics,	     /* 19 */
	wait_event,		     /* 20 */
	wait_event_finish,	     /* 21 */
};

/* the whole code of request n, at n - 1 */
static const unsigned int u3v_commands[] = {
	OVRA_U3V_DRIVER_CONTROL,
	0x80127302u, /* device descriptor, 18 bytes */
	0x80097303u, /* configuration descriptor, 9 bytes */
	0xC1017304u, /* string descriptor, 257 bytes */
	0x00007305u, /* reset */
	OVRA_U3V_SETUP_CONTROL,
	OVRA_U3V_GENCP_REQUEST,
	OVRA_U3V_MANIFEST,
	OVRA_U3V_INIT_QUEUE,
	OVRA_U3V_DEINIT_QUEUE,
	OVRA_U3V_REINIT_QUEUE,
	OVRA_U3V_ALLOCATE_BUFFERS,
	OVRA_U3V_FREE_BUFFERS,
	0x8038730Eu, /* stream parameters, 56 bytes */
	OVRA_U3V_GET_FRAME,
	OVRA_U3V_PUT_FRAME,
	OVRA_U3V_HOLD_FRAME,
	OVRA_U3V_QUEUE_INFO,
	OVRA_U3V_STREAM_STATISTICS,
	OVRA_U3V_WAIT_EVENT,
	OVRA_U3V_END_EVENT_WAIT,
};

#define U3V_REQUEST_COUNT (sizeof(u3v_handlers) / sizeof(u3v_handlers[0]))

/* the handler of a whole request code, or U3V_REQUEST_COUNT */
static unsigned int u3v_command_index(unsigned int cmd)
{
	unsigned int index = (cmd & 0xFFu) - 1u;

	if (index >= U3V_REQUEST_COUNT || u3v_commands[index] != cmd)
		return U3V_REQUEST_COUNT;
	return index;
}
/* requests 9 to 19 manage the stream and are serialised per device */
#define U3V_FIRST_STREAM_INDEX 8u
#define U3V_LAST_STREAM_INDEX 18u

/*
 * A stream request runs under the device's stream mutex: the lock is taken
 * and dropped in this one function, so every path through the dispatcher
 * holds the same locks (and sparse can see it).
 */
static int u3v_stream_request(struct u3v_context *ctx, unsigned int index, unsigned long arg,
			      struct u3v_file *file)
{
	int ret;

	mutex_lock_wrapper(ctx->stream.stream_mutex);
	if (index == 14)
		ret = get_frame(ctx, arg, file);
	else
		ret = u3v_handlers[index](ctx, arg);
	mutex_unlock_wrapper(ctx->stream.stream_mutex);
	return ret;
}

long u3v_ioctl(struct u3v_file *file, unsigned int cmd, unsigned long arg)
{
	struct private_data *pd = file_private_data_wrapper(file);
	unsigned int index = u3v_command_index(cmd);
	struct u3v_context *ctx;
	int ret;

	if (!pd || !u3v_request_enter(pd)) {
		dev_dbg_wrapper(pd ? pd->control_interface : NULL, "Stale file descriptor");
		return get_einval();
	}
	/* another type, direction or size than the request's, or no request
	 * of ours (number 0 arrives as a huge index) */
	if (index >= U3V_REQUEST_COUNT) {
		u3v_request_leave(pd);
		dev_dbg_wrapper(pd->control_interface, "Unknown IOCTL code");
		return get_enotty();
	}
	ctx = pd->context;
	if (index >= U3V_FIRST_STREAM_INDEX && index <= U3V_LAST_STREAM_INDEX)
		ret = u3v_stream_request(ctx, index, arg, file);
	else
		ret = u3v_handlers[index](ctx, arg);
	u3v_request_leave(pd);
	return ret;
}
