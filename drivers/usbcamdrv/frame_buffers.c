// SPDX-License-Identifier: GPL-2.0
/*
 * Frame buffers: requests 12 and 13, and the buffer check after a leader
 * that announces another image size.
 *
 * A frame's buffers are never freed while a caller has them mapped: the
 * requests that drop them unmap the caller's mapping first (they run in the
 * caller's context), and every mapping, including copies the caller made by
 * fork or mremap, holds a reference on the set until it is unmapped.
 */
#include "u3v_core.h"

/* takes `bytes` from the stream's budget: 0 when they do not fit */
static int budget_take(struct stream_context *sc, unsigned long bytes)
{
	unsigned long now = DRV_READ_ONCE(sc->buffer_bytes);

	do {
		if (bytes > U3V_MAX_BUFFER_BYTES - now)
			return 0;
	} while (!__atomic_compare_exchange_n(&sc->buffer_bytes, &now, now + bytes, 0,
					      __ATOMIC_RELAXED, __ATOMIC_RELAXED));
	return 1;
}

static void payload_set_free(struct payload_set *set)
{
	if (set->budget && set->block)
		__atomic_sub_fetch(&set->budget->buffer_bytes, set->block_size, __ATOMIC_RELAXED);
	vfree_wrapper(set->block);
	kfree_wrapper(set->transfers);
	kfree_wrapper(set);
}

void payload_set_get(struct payload_set *set)
{
	refcount_inc_wrapper(&set->refs);
}

/* the last reference frees the pages: no caller maps them any more */
void payload_set_put(struct payload_set *set)
{
	if (set && refcount_dec_and_test_wrapper(&set->refs))
		payload_set_free(set);
}

/*
 * A set is one block of vmalloc memory, the transfers one after the other
 * and the final transfers behind them, so the caller maps the payload as
 * it lies. The block is whole pages of its own: the camera's sizes never
 * decide the size of a kmalloc, and a caller mapping shows no other data.
 * NULL when memory ran out.
 */
static struct payload_set *payload_set_alloc(struct stream_context *sc)
{
	struct payload_set *set = kzalloc_wrapper(sizeof(*set));
	u64 total;
	u32 i;

	if (!set)
		goto fail;
	refcount_set_wrapper(&set->refs, 1);
	set->transfer_count = sc->transfer_count;
	set->transfer_size = sc->transfer_size;
	set->final1_size = sc->final1_size;
	set->final2_size = sc->final2_size;
	total = (u64)set->transfer_count * set->transfer_size + set->final1_size + set->final2_size;
	/* the frame limit plus the alignment of a transfer and a final one */
	if (total > U3V_MAX_FRAME_SIZE + 2ull * U3V_MAX_TRANSFER_SIZE)
		goto fail;
	set->block_size = (unsigned long)total;
	/* a camera without stream registers gives an empty set */
	if (total) {
		if (!budget_take(sc, set->block_size)) {
			dev_warn_ratelimited_wrapper(
				sc->interface, "Frame buffers beyond the limit of one opener");
			goto fail;
		}
		set->budget = sc;
		set->block = vmalloc_user_wrapper(set->block_size);
		if (!set->block) {
			__atomic_sub_fetch(&sc->buffer_bytes, set->block_size, __ATOMIC_RELAXED);
			goto fail;
		}
	}
	set->transfers = kzalloc_wrapper((size_t)set->transfer_count * sizeof(void *));
	if (!set->transfers)
		goto fail;
	for (i = 0; i < set->transfer_count; i++)
		set->transfers[i] = set->block + (unsigned long)i * set->transfer_size;
	set->final1 = set->block + (unsigned long)set->transfer_count * set->transfer_size;
	set->final2 = set->final1 + set->final1_size;
	return set;
fail:
	dev_warn_ratelimited_wrapper(sc->interface, "Buffer allocation failed");
	if (set)
		payload_set_free(set);
	return NULL;
}

u32 payload_set_total(const struct payload_set *set)
{
	u64 total;

	if (!set)
		return 0;
	total = (u64)set->transfer_count * set->transfer_size + set->final1_size + set->final2_size;

	return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total;
}

static void frame_free_buffers(struct frame_entry *frame)
{
	kfree_wrapper(frame->leader);
	payload_set_put(frame->payload);
	kfree_wrapper(frame->trailer);
	frame->payload = NULL;
	frame->leader = NULL;
	frame->trailer = NULL;
}

static int frame_alloc_buffers(struct stream_context *sc, struct frame_entry *frame)
{
	frame->leader = kzalloc_wrapper(sc->packet_buffer_size);
	frame->trailer = kzalloc_wrapper(sc->packet_buffer_size);
	if (!frame->leader || !frame->trailer) {
		dev_warn_ratelimited_wrapper(sc->interface, "Buffer allocation failed");
		frame_free_buffers(frame);
		return 0;
	}
	frame->payload = payload_set_alloc(sc);
	if (!frame->payload) {
		frame_free_buffers(frame);
		return 0;
	}
	frame->info.ValidPayloadSize = sirm_payload_size(sc);
	return 1;
}

static void forget_mapping(struct frame_entry *frame)
{
	frame->map_addr = 0;
	frame->map_len = 0;
	frame->map_set = NULL;
	frame->info.Mapped = 0;
}

/*
 * In a request of the caller: its mapping of the frame goes, unless the
 * caller already moved or unmapped it (then the address may hold something
 * else of its own). Either way the mapping's reference keeps the pages.
 */
void unmap_frame(struct frame_entry *frame)
{
	if (frame->map_addr)
		vm_munmap_wrapper(frame->map_addr, frame->map_len, frame->map_set);
	forget_mapping(frame);
}

void unmap_all_frames(struct u3v_context *ctx)
{
	u32 i;

	for (i = 0; i < U3V_MAX_FRAMES; i++)
		if (ctx->stream.frames[i])
			unmap_frame(ctx->stream.frames[i]);
}

/*
 * The release: the file's last reference is gone, so are the mappings that
 * held it, and the process may have no memory map any more (exit).
 */
void forget_all_mappings(struct u3v_context *ctx)
{
	u32 i;

	for (i = 0; i < U3V_MAX_FRAMES; i++)
		if (ctx->stream.frames[i])
			forget_mapping(ctx->stream.frames[i]);
}

/* the capture is stopped: strip every frame */
void release_all_buffers(struct u3v_context *ctx)
{
	struct stream_context *sc = &ctx->stream;
	u32 i;

	DRV_WRITE_ONCE(sc->buffers_allocated, 0);
	queue_move_all_to_free(sc);
	for (i = 0; i < U3V_MAX_FRAMES; i++)
		if (sc->frames[i])
			frame_free_buffers(sc->frames[i]);
}

int free_buffers(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	int streaming;

	if (!sc->buffers_allocated) {
		dev_dbg_wrapper(ctx->control.interface, "Frame buffers not allocated");
		return get_einval();
	}
	spin_lock_wrapper(sc->state_lock);
	streaming = sc->capture_state != CAPTURE_INACTIVE;
	/* once cleared, no enable can start the capture on these buffers */
	if (!streaming)
		DRV_WRITE_ONCE(sc->buffers_allocated, 0);
	spin_unlock_wrapper(sc->state_lock);
	if (streaming) {
		dev_dbg_wrapper(ctx->control.interface, "Streaming in progress");
		return get_einval();
	}
	unmap_all_frames(ctx);
	release_all_buffers(ctx);
	return 0;
}

int allocate_buffers(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	struct frame_entry *frame;
	u32 size;
	u32 i;
	int ret;

	if (copy_from_user_wrapper(&size, u3v_user(arg), sizeof(size)))
		return get_efault();
	if (size == 0) {
		dev_dbg_wrapper(ctx->control.interface, "Invalid payload size");
		return get_einval();
	}
	if (sc->buffers_allocated) {
		if (size == sirm_payload_size(sc))
			return 0;
		ret = free_buffers(ctx, 0);
		if (ret)
			return ret;
	}
	if (!sc->queues_initialized) {
		dev_dbg_wrapper(ctx->control.interface, "Frame queues not initialized");
		return get_einval();
	}
	if (queue_list_empty(sc, sc->free_list)) {
		dev_dbg_wrapper(ctx->control.interface, "No frames in free queue");
		return get_einval();
	}
	ret = size != sirm_payload_size(sc) ? program_sirm(ctx) : 0;
	if (ret) {
		dev_warn_ratelimited_wrapper(ctx->control.interface, "Unable to reprogram SIRM");
		return ret;
	}
	/* refused before anything is allocated when the frames cannot fit */
	if ((u64)sirm_payload_size(sc) * queue_list_length(sc, sc->free_list) >
	    U3V_MAX_BUFFER_BYTES) {
		dev_dbg_wrapper(ctx->control.interface,
				"Frame buffers beyond the limit of one opener");
		return get_enomem();
	}
	for (i = 0; (frame = queue_frame_at(sc, sc->free_list, i)) != NULL; i++) {
		if (!frame_alloc_buffers(sc, frame)) {
			while (i--)
				frame_free_buffers(queue_frame_at(sc, sc->free_list, i));
			return get_enomem();
		}
	}
	spin_lock_wrapper(sc->state_lock);
	DRV_WRITE_ONCE(sc->buffers_allocated, 1);
	spin_unlock_wrapper(sc->state_lock);
	return 0;
}

/*
 * After a good leader: fit the frame's payload set to the announced image.
 * 0 when the frame must be dropped (an image larger than the stream was set
 * up for, or a new set could not be made).
 *
 * Frames with extended chunk data carry chunk bytes beyond the image that
 * the leader does not announce; their set only ever grows, so chunk frames
 * are not resized (and resynchronised) on every image.
 */
int check_buffer_size(struct frame_entry *frame, struct u3v_context *ctx)
{
	struct stream_context *sc = &ctx->stream;
	struct payload_set *fresh;
	u64 needed64;
	u32 needed;
	int changed;

	if (frame->info.PayloadType == OVRA_PAYLOAD_TYPE_U3V_CHUNK ||
	    !is_pixel_type_supported(frame->info.PixelFormat))
		return 1;
	/* the camera may shrink its image, never outgrow what its stream
	 * registers announced when the stream was set up */
	needed64 = (u64)frame->info.SizeY * frame->info.BytesPerLine;
	if (needed64 > sc->sirm_req_payload) {
		sc->oversize_leaders++;
		dev_warn_ratelimited_argument_wrapper(
			ctx->control.interface, "Leader larger than the stream set-up, dropped:",
			(long)sc->oversize_leaders);
		return 0;
	}
	needed = (u32)needed64;
	if (frame->info.PayloadType == OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK)
		changed = needed > payload_set_total(frame->payload);
	else
		changed = needed != frame->info.ValidPayloadSize;
	if (changed) {
		dev_dbg_ratelimited_wrapper(ctx->control.interface, "Changing buffer size");
		if (!override_sirm(needed, ctx))
			return 1;
		/* the new set first: a failure keeps the old one intact; a caller
		 * still mapping the old one keeps it until it unmaps */
		fresh = payload_set_alloc(sc);
		if (!fresh)
			return 0;
		payload_set_put(frame->payload);
		frame->payload = fresh;
		frame->info.ValidPayloadSize = needed;
	} else if (needed != sirm_payload_size(sc) &&
		   frame->info.PayloadType != OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK) {
		dev_dbg_ratelimited_wrapper(ctx->control.interface, "Changing buffer size back");
		override_sirm(needed, ctx);
	}
	return 1;
}
