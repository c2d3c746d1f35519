// SPDX-License-Identifier: GPL-2.0
/*
 * The frame queue: free, ready and hold lists under queue_lock, and the
 * requests 9, 10, 11, 14, 18 and 19.
 */
#include "u3v_core.h"

// NULL when the list is empty. The frame stays linked and the lock is dropped before the return,
// so the pointer holds only as long as nobody runs deinitialize_queue, which frees the frames.
struct frame_entry *queue_first_free(struct stream_context *sc)
{
	struct frame_entry *frame;

	spin_lock_wrapper(sc->queue_lock);
	frame = list_first_entry_wrapper(sc->free_list);
	spin_unlock_wrapper(sc->queue_lock);
	return frame;
}

// Takes queue_lock itself, so code that already holds it must call list_length_wrapper directly,
// as get_queue_info does. The number is a snapshot: frames may move as soon as the lock is
// dropped.
u32 queue_list_length(struct stream_context *sc, struct u3v_list_head *list)
{
	u32 length;

	spin_lock_wrapper(sc->queue_lock);
	length = list_length_wrapper(list);
	spin_unlock_wrapper(sc->queue_lock);
	return length;
}

/* a list holds at most the ten frames of the queue: walking it is cheap */
int queue_list_empty(struct stream_context *sc, struct u3v_list_head *list)
{
	return queue_list_length(sc, list) == 0;
}

/* the frame at `position` of a list, or NULL */
struct frame_entry *queue_frame_at(struct stream_context *sc, struct u3v_list_head *list,
				   u32 position)
{
	struct frame_entry *frame;

	spin_lock_wrapper(sc->queue_lock);
	frame = list_first_entry_wrapper(list);
	// With three frames, position 2 steps twice and gives the third; position 3 runs off the end
	// and gives NULL, which is what ends the loop in allocate_buffers.
	while (frame && position--)
		frame = list_next_entry_wrapper(frame->list_entry, list);
	spin_unlock_wrapper(sc->queue_lock);
	return frame;
}

// The caller holds queue_lock and keeps it until it is done with the result, or the frame could
// change lists in between. NULL when the id is not on this list.
static struct frame_entry *find_locked(struct u3v_list_head *list, u32 id)
{
	struct frame_entry *frame = list_first_entry_wrapper(list);

	while (frame && frame->info.FrameId != id)
		frame = list_next_entry_wrapper(frame->list_entry, list);
	return frame;
}

/* 1 when the frame of `id` was on `from` and now ends `to` */
int queue_move_by_id(struct stream_context *sc, struct u3v_list_head *from,
		     struct u3v_list_head *to, u32 id)
{
	struct frame_entry *frame;

	spin_lock_wrapper(sc->queue_lock);
	frame = find_locked(from, id);
	if (frame) {
		// A frame has a single list entry, so it must leave one list before it joins another.
		// Search and move share one hold of the lock, so two callers cannot both move the same
		// frame.
		list_del_wrapper(frame->list_entry);
		list_add_tail_wrapper(frame->list_entry, to, frame);
	}
	spin_unlock_wrapper(sc->queue_lock);
	return frame != NULL;
}

// Called with queue_lock held. Frames are taken from the tail and appended to the free list, so
// their order turns round: 3, 5, 7 arrive as 7, 5, 3.
static void move_all_locked(struct stream_context *sc, struct u3v_list_head *from)
{
	struct frame_entry *frame;

	while ((frame = list_last_entry_wrapper(from)) != NULL) {
		list_del_wrapper(frame->list_entry);
		list_add_tail_wrapper(frame->list_entry, sc->free_list, frame);
	}
}

void queue_move_all_to_free(struct stream_context *sc)
{
	spin_lock_wrapper(sc->queue_lock);
	move_all_locked(sc, sc->ready_list);
	move_all_locked(sc, sc->hold_list);
	spin_unlock_wrapper(sc->queue_lock);
}

void stop_capture_thread(struct stream_context *sc)
{
	if (!sc->capture_thread)
		return;
	// Returns only once the thread has ended; the pointer is cleared after that, so a second call
	// finds nothing to stop.
	kthread_stop_wrapper(sc->capture_thread);
	DRV_WRITE_ONCE(sc->capture_thread, NULL);
}

int initialize_queue(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	u32 count;
	int ret;
	u32 i;

	// A repeated request succeeds without reading its count: the number of frames changes only
	// after deinitialize_queue.
	if (sc->queues_initialized)
		return 0;
	if (!ctx->control.initialized) {
		dev_dbg_wrapper(ctx->control.interface, "Control interface not initialized");
		return get_einval();
	}
	if (copy_from_user_wrapper(&count, u3v_user(arg), sizeof(count)))
		return get_efault();
	/* a device without a stream interface has nothing to queue */
	if (!sc->interface)
		return get_einval();
	list_head_init_wrapper(sc->ready_list);
	list_head_init_wrapper(sc->free_list);
	list_head_init_wrapper(sc->hold_list);
	if (count == 0 || count > U3V_MAX_FRAMES)
		count = U3V_MAX_FRAMES;
	for (i = 0; i < count; i++) {
		struct frame_entry *frame = kzalloc_wrapper(sizeof(*frame));

		if (frame)
			frame->list_entry = list_entry_allocate_wrapper();
		if (!frame || !frame->list_entry) {
			// This frame is on no list and not in frames[] yet, so the teardown below would not
			// find it.
			kfree_wrapper(frame);
			sc->frame_count = i;
			// deinitialize_queue returns early unless this is set. A failure at i = 3 thus frees
			// frames 0 to 2 through the free list.
			sc->queues_initialized = 1;
			deinitialize_queue(ctx, 0);
			return get_einval();
		}
		list_entry_init_wrapper(frame->list_entry);
		// The id equals the index in frames[], so it is unique across the three lists and
		// queue_move_by_id can rely on it.
		frame->info.FrameId = i;
		sc->frames[i] = frame;
		spin_lock_wrapper(sc->queue_lock);
		list_add_tail_wrapper(frame->list_entry, sc->free_list, frame);
		spin_unlock_wrapper(sc->queue_lock);
	}
	sc->queues_initialized = 1;
	sc->frame_count = count;
	ret = program_sirm(ctx);
	if (ret)
		dev_warn_ratelimited_wrapper(ctx->control.interface, "Unable to program SIRM");
	/* no thread for a stream interface the driver is not bound to */
	if (!ret && !sc->capture_thread && DRV_READ_ONCE(sc->present)) {
		DRV_WRITE_ONCE(sc->capture_thread, kthread_run_wrapper(frame_capture_thread, ctx,
								       "frame_capture_thread"));
		if (!sc->capture_thread)
			ret = get_einval();
	}
	/* a failed set-up leaves nothing marked done: a retry, or the
	 * kernel's restart after a signal, does all of it again */
	if (ret)
		deinitialize_queue(ctx, 0);
	return ret;
}

int deinitialize_queue(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	struct frame_entry *frame;
	u32 i;

	if (!sc->queues_initialized)
		return 0;
	// The thread was given the whole context, so it has to end before any frame or buffer goes.
	stop_capture_thread(sc);
	/* frames never leave with their buffers: release them first */
	if (sc->buffers_allocated) {
		unmap_all_frames(ctx);
		release_all_buffers(ctx);
	}
	// Only the free list is drained below, so frames on the ready and hold lists must be there
	// first. Without buffers, this is the only call that brings them.
	queue_move_all_to_free(sc);
	for (;;) {
		spin_lock_wrapper(sc->queue_lock);
		frame = list_last_entry_wrapper(sc->free_list);
		if (frame)
			list_del_wrapper(frame->list_entry);
		spin_unlock_wrapper(sc->queue_lock);
		if (!frame)
			break;
		// Already unlinked under the lock, the frame can no longer be reached through a list and
		// is freed outside it.
		list_entry_deallocate_wrapper(frame->list_entry);
		kfree_wrapper(frame);
	}
	// unmap_all_frames, forget_all_mappings and release_all_buffers follow every slot that is not
	// NULL, so no freed frame may stay here.
	for (i = 0; i < U3V_MAX_FRAMES; i++)
		sc->frames[i] = NULL;
	sc->frame_count = 0;
	memset_wrapper(sc->reserved, 0, sizeof(sc->reserved));
	sc->queues_initialized = 0;
	sc->buffers_allocated = 0;
	stat_clear(sc);
	list_head_init_wrapper(sc->ready_list);
	list_head_init_wrapper(sc->free_list);
	list_head_init_wrapper(sc->hold_list);
	return 0;
}

// Puts ready and held frames back on the free list but keeps their buffers, so a new capture needs
// no new allocation.
int reinitialize_queue(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;

	if (!sc->buffers_allocated) {
		dev_dbg_wrapper(ctx->control.interface, "Frame buffers not initialized");
		return get_einval();
	}
	if (DRV_READ_ONCE(sc->capture_state) != CAPTURE_INACTIVE) {
		dev_dbg_wrapper(ctx->control.interface, "Streaming in progress");
		return get_einval();
	}
	/* frames that return to the capture leave the caller's address space */
	unmap_all_frames(ctx);
	queue_move_all_to_free(sc);
	return 0;
}

int get_stream_params(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	u32 words[14];
	u64 stats[4];
	u32 i;

	if (!sc->buffers_allocated) {
		dev_dbg_wrapper(ctx->control.interface, "Frame buffers not allocated");
		return get_einval();
	}
	/* field by field: the record does not depend on the context's layout */
	words[0] = sc->frame_count;
	// The array starts uninitialised and all 14 words go to the caller, so unused ones must be set
	// too.
	words[1] = 0;
	words[2] = 0;
	words[3] = 0;
	words[4] = sc->queues_initialized;
	words[5] = sc->buffers_allocated;
	stat_read(sc, stats);
	// Each 64-bit counter becomes two words, low half first: i = 0 fills words 6 and 7, i = 3
	// fills 12 and 13, the last two.
	for (i = 0; i < 4; i++) {
		words[6 + 2 * i] = (u32)stats[i];
		words[7 + 2 * i] = (u32)(stats[i] >> 32);
	}
	return copy_to_user_wrapper(u3v_user(arg), words, sizeof(words)) ? get_efault() : 0;
}

int get_queue_info(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	_U3VQueueInfo info;

	if (!sc->buffers_allocated) {
		dev_dbg_wrapper(ctx->control.interface, "Frame buffers not allocated");
		return get_einval();
	}
	spin_lock_wrapper(sc->queue_lock);
	// Full is decided by the free list alone and reports every frame, held ones included. Of four
	// frames, three ready and one held give Full with Count 4; one free, two ready and one held
	// give Count 2.
	if (list_empty_wrapper(sc->free_list)) {
		info.Empty = 0;
		info.Full = 1;
		info.Count = sc->frame_count;
	} else if (list_empty_wrapper(sc->ready_list)) {
		info.Empty = 1;
		info.Full = 0;
		info.Count = 0;
	} else {
		info.Empty = 0;
		info.Full = 0;
		info.Count = list_length_wrapper(sc->ready_list);
	}
	spin_unlock_wrapper(sc->queue_lock);
	// Copying to the caller may fault and sleep, so it happens after the spinlock is dropped, from
	// a local record.
	return copy_to_user_wrapper(u3v_user(arg), &info, sizeof(info)) ? get_efault() : 0;
}

// Works without frame buffers, unlike get_stream_params, and hands out the same four counters as
// whole 64-bit values.
int get_stream_statistics(struct u3v_context *ctx, unsigned long arg)
{
	u64 stats[4];

	stat_read(&ctx->stream, stats);
	return copy_to_user_wrapper(u3v_user(arg), stats, sizeof(stats)) ? get_efault() : 0;
}
