// SPDX-License-Identifier: GPL-2.0
/*
 * The GenCP control channel: one transaction at a time per device, three
 * tries per send and receive, pending acknowledges, split transfers, the
 * channel initialisation (request 6) and the caller's request 7.
 */
#include "u3v_core.h"

#define GENCP_TRIES 3
#define GENCP_MAX_COMMAND (20u + OVRA_U3V_GENCP_DATA_SIZE)
#define GENCP_MAX_ACK (12u + OVRA_U3V_GENCP_DATA_SIZE)
/* a part must carry at least one register */
#define GENCP_MIN_PART 4u
/* the record's fields before its data */
#define GENCP_RECORD_HEADER __builtin_offsetof(_U3VGenCPRequest, Data)

/* the bytes of a record a request of its length uses: its fields and its
 * data, never the whole 64 KiB for a register */
static u32 gencp_record_bytes(u32 length)
{
	if (length > OVRA_U3V_GENCP_DATA_SIZE)
		length = OVRA_U3V_GENCP_DATA_SIZE;
	return (u32)GENCP_RECORD_HEADER + length;
}

static u32 gencp_record_size(const _U3VGenCPRequest *req)
{
	return gencp_record_bytes(req->Length);
}

static int device_gone(struct control_context *cc)
{
	return DRV_LOAD_ACQUIRE(cc->owner->device->disconnected) != 0;
}

/* the time-out of the next transfer: the camera's response time, within
 * what is left of the transaction; 0 when nothing is left */
static unsigned int transfer_timeout(struct control_context *cc)
{
	u64 now = ktime_get_ms_wrapper();
	u64 left = now < cc->deadline ? cc->deadline - now : 0;

	return left < cc->response_time ? (unsigned int)left : cc->response_time;
}

static int take_channel(struct control_context *cc)
{
	return DRV_XCHG(cc->request_active, 1) == 0;
}

/* a request leaves the channel to a port reset that waits for it: the
 * reset comes first, so it waits for no request that came after it */
static int claim_channel(void *arg)
{
	struct control_context *cc = arg;

	return !DRV_READ_ONCE(cc->reset_waiting) && take_channel(cc);
}

static int claim_channel_for_reset(void *arg)
{
	return take_channel(arg);
}

static int send_once(struct control_context *cc, const _U3VGenCPRequest *req, u8 *cmd)
{
	unsigned int timeout = transfer_timeout(cc);
	u32 size;
	int actual = 0;
	int ret;

	if (!timeout)
		return GENCP_FATAL;
	ret = gencp_build_command(cc, req, cmd, &size);
	if (ret != GENCP_OK)
		return ret;
	ret = usb_bulk_msg_wrapper(cc->udev, cc->command_pipe, cmd, (int)size, &actual, timeout);
	if (ret) {
		dev_warn_ratelimited_argument_wrapper(cc->interface,
						      "Unable to perform USB transfer. Code:", ret);
		return GENCP_FAILED;
	}
	if ((u32)actual < size) {
		dev_warn_ratelimited_wrapper(cc->interface, "Usb transfer incomplete");
		return GENCP_FAILED;
	}
	return GENCP_OK;
}

static int receive_once(struct control_context *cc, _U3VGenCPRequest *req, u8 *ack,
			_U3VGenCPRequest *copy)
{
	u32 expected = gencp_ack_size(req);
	u32 size = gencp_record_size(req);
	unsigned int timeout = transfer_timeout(cc);
	int actual = 0;
	int ret;

	if (!timeout)
		return GENCP_FATAL;
	ret = usb_bulk_msg_wrapper(cc->udev, cc->ack_pipe, ack, (int)expected, &actual, timeout);
	if (ret) {
		dev_warn_ratelimited_argument_wrapper(cc->interface,
						      "Unable to perform USB transfer. Code:", ret);
		return GENCP_FAILED;
	}
	if ((u32)actual < expected && !gencp_is_pending_ack(ack, (u32)actual)) {
		if (actual >= 6 && read_number_from_memory(ack + 4, 2) != 0)
			return GENCP_FATAL;
		dev_warn_ratelimited_wrapper(cc->interface, "Usb transfer incomplete");
		return GENCP_FAILED;
	}
	/* the answer goes into the record only when it is good, and only as
	 * far as the record reaches (a write's answer may name any length) */
	memcpy_wrapper(copy, req, size);
	ret = gencp_check_ack(cc, ack, (u32)actual, copy);
	if (ret == GENCP_OK)
		memcpy_wrapper(req, copy, size);
	return ret;
}

/* the sleep after a pending acknowledge ends early on a signal or unplug */
static int device_gone_cond(void *arg)
{
	return device_gone(arg);
}

static int pending_too_long(struct control_context *cc)
{
	dev_warn_ratelimited_wrapper(cc->interface,
				     "Answer pending beyond the response time limit");
	return GENCP_FATAL;
}

/*
 * Pending acknowledges postpone the answer by a delay the camera names, as
 * often as it likes: together they may take no longer than the transaction
 * may, and a signal ends them at every round (a wait of no delay does not
 * look at signals).
 */
static int receive(struct control_context *cc, _U3VGenCPRequest *req, u8 *ack,
		   _U3VGenCPRequest *copy, int *pending)
{
	for (;;) {
		int ret = receive_once(cc, req, ack, copy);
		u32 delay;

		/* the transaction's time ran out in a receive (of this try or
		 * the next) after the camera had kept its answer pending: that
		 * is why it failed */
		if ((ret == GENCP_FAILED || ret == GENCP_FATAL) && *pending &&
		    !transfer_timeout(cc))
			return pending_too_long(cc);
		if (ret != GENCP_PENDING)
			return ret;
		*pending = 1;
		if (signal_pending_wrapper())
			return GENCP_INTERRUPTED;
		delay = DRV_READ_ONCE(cc->pending_delay);
		if (ktime_get_ms_wrapper() + delay > cc->deadline)
			return pending_too_long(cc);
		if (wait_event_interruptible_timeout_wrapper(cc->request_queue, device_gone_cond,
							     cc, delay) != 0)
			return device_gone(cc) ? GENCP_FATAL : GENCP_INTERRUPTED;
		/* the wait may end later than asked */
		if (!transfer_timeout(cc))
			return pending_too_long(cc);
	}
}

/* another try after a failed one, unless a signal came meanwhile */
static int retry(int ret, int tries)
{
	if (ret != GENCP_FAILED || tries >= GENCP_TRIES)
		return 0;
	return tries == 0 || !signal_pending_wrapper();
}

static int interrupted_or(int ret)
{
	return ret == GENCP_FAILED && signal_pending_wrapper() ? GENCP_INTERRUPTED : ret;
}

/* one transaction: its own request id and its own bound */
static int cycle(struct control_context *cc, _U3VGenCPRequest *req)
{
	int ret = GENCP_FAILED;
	int tries;

	cc->deadline = ktime_get_ms_wrapper() + U3V_MAX_RESPONSE_TIME_MS;
	for (tries = 0; retry(ret, tries); tries++)
		ret = send_once(cc, req, cc->command_buffer);
	ret = interrupted_or(ret);
	if (ret != GENCP_OK)
		return ret;
	if ((req->Command == GENCP_CMD_READ || req->Command == GENCP_CMD_WRITE) &&
	    (req->Flags & 1u)) {
		int pending = 0;

		ret = GENCP_FAILED;
		for (tries = 0; retry(ret, tries); tries++)
			ret = receive(cc, req, cc->ack_buffer, cc->ack_copy, &pending);
		ret = interrupted_or(ret);
	}
	cc->request_id = cc->request_id == 0xFFFF ? 1 : cc->request_id + 1;
	return ret;
}

static int needs_split(struct control_context *cc, const _U3VGenCPRequest *req)
{
	if (!cc->split_transfers || !cc->initialized)
		return 0;
	if (req->Command == GENCP_CMD_READ)
		return 12ull + req->Length > cc->max_ack_length;
	if (req->Command == GENCP_CMD_WRITE)
		return 20ull + req->Length > cc->max_command_length;
	return 0;
}

static int split_transfer(struct control_context *cc, _U3VGenCPRequest *req)
{
	_U3VGenCPRequest *part = cc->part;
	u32 part_size, done = 0;
	int ret = GENCP_OK;

	part_size = req->Command == GENCP_CMD_READ ? cc->max_ack_length - 12
						   : cc->max_command_length - 20;
	if (part_size < GENCP_MIN_PART || part_size > OVRA_U3V_GENCP_DATA_SIZE ||
	    req->Length > OVRA_U3V_GENCP_DATA_SIZE) {
		dev_dbg_wrapper(cc->interface, "Unable to structure request");
		return GENCP_FATAL;
	}
	while (done < req->Length && ret == GENCP_OK) {
		u32 length = req->Length - done;

		/* a port reset waits for the channel (uninterruptibly, under
		 * the device lock): it waits for the part under way only, never
		 * for the rest of a long request, whose parts have a bound
		 * each */
		if (done && DRV_READ_ONCE(cc->reset_waiting)) {
			dev_dbg_wrapper(cc->interface, "Split request stopped by a port reset");
			return GENCP_RESET;
		}

		if (length > part_size)
			length = part_size;
		memset_wrapper(part, 0, GENCP_RECORD_HEADER);
		part->Command = req->Command;
		part->Flags = req->Flags;
		part->AddressSpace = req->AddressSpace;
		part->Address = req->Address + done;
		part->Length = length;
		if (req->Command == GENCP_CMD_WRITE)
			memcpy_wrapper(part->Data, req->Data + done, length);
		ret = cycle(cc, part);
		if (ret == GENCP_OK && req->Command == GENCP_CMD_READ)
			memcpy_wrapper(req->Data + done, part->Data, length);
		done += length;
	}
	return ret;
}

/*
 * The channel held across a port reset: no transaction spans it. The wait
 * cannot be interrupted and runs under the device lock, so it is kept
 * short: a split request under way stops at its next part boundary, and
 * no request takes the channel before the reset does.
 */
void gencp_channel_quiesce(struct control_context *cc)
{
	DRV_WRITE_ONCE(cc->reset_waiting, 1);
	wait_event_wrapper(cc->request_queue, claim_channel_for_reset, cc);
}

void gencp_channel_resume(struct control_context *cc)
{
	DRV_WRITE_ONCE(cc->reset_waiting, 0);
	/* the channel goes with everything the transaction wrote */
	DRV_STORE_RELEASE(cc->request_active, 0);
	wake_up_wrapper(cc->request_queue);
}

/* the channel's working memory, for the device's whole life: a transaction
 * allocates nothing, and the memory needs no contiguous pages */
int gencp_channel_alloc(struct control_context *cc)
{
	cc->command_buffer = kvzalloc_wrapper(GENCP_MAX_COMMAND);
	cc->ack_buffer = kvzalloc_wrapper(GENCP_MAX_ACK);
	cc->ack_copy = kvzalloc_wrapper(sizeof(*cc->ack_copy));
	cc->part = kvzalloc_wrapper(sizeof(*cc->part));
	if (cc->command_buffer && cc->ack_buffer && cc->ack_copy && cc->part)
		return 0;
	gencp_channel_free(cc);
	return get_enomem();
}

void gencp_channel_free(struct control_context *cc)
{
	kvfree_wrapper(cc->command_buffer);
	kvfree_wrapper(cc->ack_buffer);
	kvfree_wrapper(cc->ack_copy);
	kvfree_wrapper(cc->part);
	cc->command_buffer = NULL;
	cc->ack_buffer = NULL;
	cc->ack_copy = NULL;
	cc->part = NULL;
}

/*
 * 0; -ERESTARTSYS when a signal came before the channel was ours (nothing
 * was sent, the call may restart); -EINTR when a signal ended the
 * transaction; -EAGAIN when a port reset stopped a split request between
 * two parts (the parts before were done, the rest not sent: the request may
 * be made again after the reset); -EIO when it failed. A transaction,
 * retries and pending answers included, takes no longer than the driver
 * waits for one answer; a request split into parts makes one transaction a
 * part, each with that bound, and a signal ends it at any pending answer.
 */
int send_request(_U3VGenCPRequest *req, struct control_context *cc)
{
	int ret;

	if (wait_event_interruptible_wrapper(cc->request_queue, claim_channel, cc) != 0)
		return get_erestartsys();
	if (needs_split(cc, req))
		ret = split_transfer(cc, req);
	else
		ret = cycle(cc, req);
	/* the channel goes with everything the transaction wrote */
	DRV_STORE_RELEASE(cc->request_active, 0);
	wake_up_wrapper(cc->request_queue);
	switch (ret) {
	case GENCP_OK:
		return 0;
	case GENCP_INTERRUPTED:
		return get_eintr();
	case GENCP_RESET:
		return get_eagain();
	default:
		return get_eio();
	}
}

static _U3VGenCPRequest *internal_request(u32 command, u32 space, u64 address, u32 length)
{
	_U3VGenCPRequest *req = kvzalloc_wrapper(GENCP_RECORD_HEADER + length);

	if (!req)
		return NULL;
	req->Command = command;
	req->Flags = 1;
	req->AddressSpace = space;
	req->Address = address;
	req->Length = length;
	return req;
}

/* one internal read with flags 1 */
int gencp_read(struct control_context *cc, u32 space, u64 address, u32 length, u8 *out)
{
	_U3VGenCPRequest *req = internal_request(GENCP_CMD_READ, space, address, length);
	int ret;

	if (!req)
		return get_enomem();
	ret = send_request(req, cc);
	if (ret == 0)
		memcpy_wrapper(out, req->Data, length);
	kvfree_wrapper(req);
	return ret;
}

int gencp_write_u32(struct control_context *cc, u32 space, u64 address, u32 value)
{
	_U3VGenCPRequest *req = internal_request(GENCP_CMD_WRITE, space, address, 4);
	int ret;

	if (!req)
		return get_enomem();
	copy_to_memory_little_endian(value, req->Data, 4);
	ret = send_request(req, cc);
	kvfree_wrapper(req);
	return ret;
}

static int read_u64(struct control_context *cc, u32 space, u64 address, u32 length, u64 *value)
{
	u8 bytes[8] = {0};
	int ret = gencp_read(cc, space, address, length, bytes);

	if (ret == 0)
		*value = read_number_from_memory(bytes, length);
	return ret;
}

/*
 * The camera's response time bounds every wait of the channel; 0 would make
 * every bulk transfer wait forever and a huge value nearly so, and a waiting
 * transfer cannot be interrupted.
 */
static u32 bounded_response_time(u64 value)
{
	if (value == 0)
		return U3V_DEFAULT_TIMEOUT_MS;
	return value > U3V_MAX_RESPONSE_TIME_MS ? U3V_MAX_RESPONSE_TIME_MS : (u32)value;
}

static int read_bootstrap(struct control_context *cc)
{
	u8 scratch[4];
	u64 value;
	int ret;

	gencp_read(cc, GENCP_SPACE_ABSOLUTE, ABRM_GENCP_VERSION, 4, scratch);
	ret = read_u64(cc, GENCP_SPACE_ABSOLUTE, ABRM_MAX_DEVICE_RESPONSE_TIME, 4, &value);
	if (ret)
		return ret;
	cc->response_time = bounded_response_time(value);
	ret = read_u64(cc, GENCP_SPACE_ABSOLUTE, ABRM_SBRM_ADDRESS, 8, &cc->sbrm_address);
	if (ret)
		return ret;
	ret = read_u64(cc, GENCP_SPACE_SBRM, SBRM_CAPABILITY, 8, &value);
	if (ret)
		return ret;
	if (value & SBRM_CAPABILITY_SIRM) {
		ret = read_u64(cc, GENCP_SPACE_SBRM, SBRM_SIRM_ADDRESS, 8, &cc->sirm_address);
		if (ret)
			return ret;
		cc->sirm_available = 1;
	}
	if (value & SBRM_CAPABILITY_EIRM) {
		ret = read_u64(cc, GENCP_SPACE_SBRM, SBRM_EIRM_ADDRESS, 8, &cc->eirm_address);
		if (ret)
			return ret;
		cc->eirm_available = 1;
	}
	ret = read_u64(cc, GENCP_SPACE_SBRM, SBRM_MAX_COMMAND_LENGTH, 4, &value);
	if (ret)
		return ret;
	cc->max_command_length = (u32)value;
	ret = read_u64(cc, GENCP_SPACE_SBRM, SBRM_MAX_ACK_LENGTH, 4, &value);
	if (ret)
		return ret;
	cc->max_ack_length = (u32)value;
	return 0;
}

int perform_device_control_init(struct u3v_context *ctx, unsigned long arg)
{
	struct control_context *cc = &ctx->control;
	int ret;

	cc->initialized = 0;
	ret = read_bootstrap(cc);
	if (ret == 0)
		cc->initialized = 1;
	return ret;
}

/* the caller's record is copied in and out as far as its length reaches:
 * its fields first, then as much of it as they ask for */
int perform_device_control(struct u3v_context *ctx, unsigned long arg)
{
	_U3VGenCPRequest *req;
	u8 fields[GENCP_RECORD_HEADER];
	u32 length;
	u32 size;
	int ret;

	if (copy_from_user_wrapper(fields, u3v_user(arg), sizeof(fields)))
		return get_efault();
	memcpy_wrapper(&length, fields + __builtin_offsetof(_U3VGenCPRequest, Length),
		       sizeof(length));
	size = gencp_record_bytes(length);
	req = kvzalloc_wrapper(size);
	if (!req)
		return get_enomem();
	if (copy_from_user_wrapper(req, u3v_user(arg), size)) {
		kvfree_wrapper(req);
		return get_efault();
	}
	/* the caller may have changed its record between the copies */
	if (gencp_record_size(req) != size) {
		kvfree_wrapper(req);
		return get_einval();
	}
	if (!ctx->control.initialized)
		perform_device_control_init(ctx, 0);
	ret = send_request(req, &ctx->control);
	if (copy_to_user_wrapper(u3v_user(arg), req, size))
		ret = get_efault();
	kvfree_wrapper(req);
	return ret;
}
