// SPDX-License-Identifier: GPL-2.0
/*
 * Frame buffers: requests 12 and 13, and the buffer check after a leader
 * that announces another image size.
 *
 * A frame's buffers are never freed while the caller has them mapped: the
 * requests that free them unmap first (they run in the caller's context),
 * and the capture side drops a mapped frame rather than free its set.
 */
#include "u3v_core.h"

static void payload_set_free(struct payload_set *set)
{
	u32 i;

	if (set->transfers) {
		for (i = 0; i < set->transfer_count; i++)
			kfree_wrapper(set->transfers[i]);
		kfree_wrapper(set->transfers);
	}
	kfree_wrapper(set->final1);
	kfree_wrapper(set->final2);
	memset_wrapper(set, 0, sizeof(*set));
}

/*
 * Payload buffers are mapped into the caller page by page, so each one is
 * whole pages: a page shared with other kernel data would be mapped too.
 */
static void *alloc_mappable(u32 size)
{
	u64 rounded = ((u64)size + U3V_PAGE_SIZE - 1) & ~(u64)(U3V_PAGE_SIZE - 1);

	if (rounded > 0xFFFFFFFFull)
		return NULL;
	return kzalloc_wrapper((size_t)rounded);
}

/* a set with the stream context's current sizes; 0 when memory ran out */
static int payload_set_alloc(struct stream_context *sc, struct payload_set *set)
{
	u32 i;

	memset_wrapper(set, 0, sizeof(*set));
	set->transfer_count = sc->transfer_count;
	set->transfer_size = sc->transfer_size;
	set->final1_size = sc->final1_size;
	set->final2_size = sc->final2_size;
	set->transfers = kzalloc_wrapper((size_t)set->transfer_count * sizeof(void *));
	if (!set->transfers)
		goto fail;
	for (i = 0; i < set->transfer_count; i++) {
		set->transfers[i] = alloc_mappable(set->transfer_size);
		if (!set->transfers[i])
			goto fail;
	}
	if (set->final1_size) {
		set->final1 = alloc_mappable(set->final1_size);
		if (!set->final1)
			goto fail;
	}
	if (set->final2_size) {
		set->final2 = alloc_mappable(set->final2_size);
		if (!set->final2)
			goto fail;
	}
	return 1;
fail:
	pr_debug_wrapper("Buffer allocation failed");
	payload_set_free(set);
	return 0;
}

u32 payload_set_total(const struct payload_set *set)
{
	u64 total = (u64)set->transfer_count * set->transfer_size + set->final1_size +
		    set->final2_size;

	return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total;
}

static void frame_free_buffers(struct frame_entry *frame)
{
	kfree_wrapper(frame->leader);
	payload_set_free(&frame->payload);
	kfree_wrapper(frame->trailer);
	frame->leader = NULL;
	frame->trailer = NULL;
}

static int frame_alloc_buffers(struct stream_context *sc, struct frame_entry *frame)
{
	frame->leader = kzalloc_wrapper(sc->packet_buffer_size);
	frame->trailer = kzalloc_wrapper(sc->packet_buffer_size);
	if (!frame->leader || !frame->trailer) {
		pr_debug_wrapper("Buffer allocation failed");
		frame_free_buffers(frame);
		return 0;
	}
	if (!payload_set_alloc(sc, &frame->payload)) {
		frame_free_buffers(frame);
		return 0;
	}
	frame->info.ValidPayloadSize = sirm_payload_size(sc);
	return 1;
}

void unmap_frame(struct frame_entry *frame)
{
	if (frame->map_addr)
		vm_munmap_wrapper(frame->map_addr, frame->map_len);
	frame->map_addr = 0;
	frame->map_len = 0;
	frame->info.Mapped = 0;
}

void unmap_all_frames(struct u3v_context *ctx)
{
	u32 i;

	for (i = 0; i < U3V_MAX_FRAMES; i++)
		if (ctx->stream.frames[i])
			unmap_frame(ctx->stream.frames[i]);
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
		pr_debug_wrapper("Frame buffers not allocated");
		return 0;
	}
	spin_lock_wrapper(sc->state_lock);
	streaming = sc->capture_state != CAPTURE_INACTIVE;
	/* once cleared, no enable can start the capture on these buffers */
	if (!streaming)
		DRV_WRITE_ONCE(sc->buffers_allocated, 0);
	spin_unlock_wrapper(sc->state_lock);
	if (streaming) {
		pr_debug_wrapper("Streaming in progress");
		return 0;
	}
	unmap_all_frames(ctx);
	release_all_buffers(ctx);
	return 1;
}

int allocate_buffers(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	struct frame_entry *frame;
	u32 size;
	u32 i;

	if (copy_from_user_wrapper(&size, arg, sizeof(size)))
		return 0;
	if (size == 0) {
		pr_debug_wrapper("Invalid payload size");
		return 0;
	}
	if (sc->buffers_allocated) {
		if (size == sirm_payload_size(sc))
			return 1;
		if (!free_buffers(ctx, 0))
			return 0;
	}
	if (!sc->queues_initialized) {
		pr_debug_wrapper("Frame queues not initialized");
		return 0;
	}
	if (queue_list_empty(sc, sc->free_list)) {
		pr_debug_wrapper("No frames in free queue");
		return 0;
	}
	if (size != sirm_payload_size(sc) && !program_sirm(ctx)) {
		pr_debug_wrapper("Unable to reprogram SIRM");
		return 0;
	}
	for (i = 0; (frame = queue_frame_at(sc, sc->free_list, i)) != NULL; i++) {
		if (!frame_alloc_buffers(sc, frame)) {
			while (i--)
				frame_free_buffers(queue_frame_at(sc, sc->free_list, i));
			return 0;
		}
	}
	spin_lock_wrapper(sc->state_lock);
	DRV_WRITE_ONCE(sc->buffers_allocated, 1);
	spin_unlock_wrapper(sc->state_lock);
	return 1;
}

/*
 * After a good leader: fit the frame's payload set to the announced image.
 * 0 when the frame must be dropped (a new set could not be made).
 *
 * Frames with extended chunk data carry chunk bytes beyond the image that
 * the leader does not announce; their set only ever grows, so chunk frames
 * are not resized (and resynchronised) on every image.
 */
int check_buffer_size(struct frame_entry *frame, struct u3v_context *ctx)
{
	struct stream_context *sc = &ctx->stream;
	struct payload_set fresh;
	u64 needed64;
	u32 needed;
	int changed;

	if (frame->info.PayloadType == OVRA_PAYLOAD_TYPE_U3V_CHUNK ||
	    !is_pixel_type_supported(frame->info.PixelFormat))
		return 1;
	needed64 = (u64)frame->info.SizeY * frame->info.BytesPerLine;
	if (needed64 > 0xFFFFFFFFull)
		return 0;
	needed = (u32)needed64;
	if (frame->info.PayloadType == OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK)
		changed = needed > payload_set_total(&frame->payload);
	else
		changed = needed != frame->info.ValidPayloadSize;
	if (changed) {
		pr_debug_wrapper("Changing buffer size");
		if (!override_sirm(needed, ctx))
			return 1;
		/* the new set first: a failure keeps the old one intact */
		if (frame->map_addr || !payload_set_alloc(sc, &fresh))
			return 0;
		payload_set_free(&frame->payload);
		frame->payload = fresh;
		frame->info.ValidPayloadSize = needed;
	} else if (needed != sirm_payload_size(sc) &&
		   frame->info.PayloadType != OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK) {
		pr_debug_wrapper("Changing buffer size back");
		override_sirm(needed, ctx);
	}
	return 1;
}
