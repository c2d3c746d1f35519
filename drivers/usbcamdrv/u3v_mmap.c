// SPDX-License-Identifier: GPL-2.0
/*
 * Frames handed to the caller: requests 15, 16, 17 and the node's mmap.
 *
 * Request 15 maps the first ready frame's payload into the caller as one
 * contiguous block. The mapping made is kept per frame ({address, length,
 * set}) and is the only thing the driver ever unmaps; the caller-visible
 * flags follow the requests as before.
 */
#include "u3v_core.h"

static int is_error_address(u64 addr)
{
	return addr >= (u64)-4095;
}

/* request 15's set for u3v_mmap, with a reference of its own */
static void offer_mapping(struct private_data *pd, struct payload_set *set)
{
	struct payload_set *old;

	if (set)
		payload_set_get(set);
	spin_lock_wrapper(pd->mapping_lock);
	old = pd->mapping;
	pd->mapping = set;
	spin_unlock_wrapper(pd->mapping_lock);
	payload_set_put(old);
}

/* the set on offer, referenced for the caller; NULL when none is */
static struct payload_set *take_offered(struct private_data *pd)
{
	struct payload_set *set;

	spin_lock_wrapper(pd->mapping_lock);
	set = pd->mapping;
	if (set)
		payload_set_get(set);
	spin_unlock_wrapper(pd->mapping_lock);
	return set;
}

int get_frame(struct u3v_context *ctx, unsigned long arg, struct u3v_file *file)
{
	struct stream_context *sc = &ctx->stream;
	struct private_data *pd = ctx->device;
	struct frame_entry *frame;
	unsigned long length;
	u64 addr;

	if (!sc->buffers_allocated || !file)
		return get_einval();
	spin_lock_wrapper(sc->queue_lock);
	frame = list_first_entry_wrapper(sc->ready_list);
	spin_unlock_wrapper(sc->queue_lock);
	if (!frame)
		return get_einval();
	/* taken again: the earlier mapping goes before a new one is made */
	unmap_frame(frame);
	length = frame->info.ValidPayloadSize;
	if (length > payload_set_total(frame->payload))
		length = payload_set_total(frame->payload);
	offer_mapping(pd, frame->payload);
	addr = vm_mmap_wrapper(file, length);
	offer_mapping(pd, NULL);
	if (length == 0 || is_error_address(addr))
		return get_einval();
	frame->map_addr = addr;
	frame->map_len = length;
	frame->map_set = frame->payload;
	frame->info.DataAddress = addr;
	frame->info.Held = 0;
	frame->info.Mapped = 1;
	return copy_to_user_wrapper(u3v_user(arg), &frame->info, sizeof(frame->info)) ? get_efault()
										      : 0;
}

/*
 * Maps the set request 15 offers, from the start of the area. The area
 * keeps a reference on the set, and so does every copy the process makes of
 * the area: the pages stay until the last of them is unmapped.
 */
int u3v_mmap(struct u3v_file *file, struct u3v_vm_area *area)
{
	struct private_data *pd = file_private_data_wrapper(file);
	struct payload_set *set;
	int ret;

	if (!pd || vm_area_pgoff_wrapper(area) != 0)
		return get_einval();
	set = take_offered(pd);
	if (!set || !set->block) {
		payload_set_put(set);
		return get_einval();
	}
	ret = remap_vmalloc_range_wrapper(area, set->block, set->block_size);
	if (ret) {
		payload_set_put(set);
		return ret;
	}
	vm_area_track_wrapper(area, set);
	return 0;
}

void u3v_vm_open(struct u3v_vm_area *area)
{
	payload_set_get(vm_area_owner_wrapper(area));
}

void u3v_vm_close(struct u3v_vm_area *area)
{
	payload_set_put(vm_area_owner_wrapper(area));
}

static struct frame_entry *find_frame(struct stream_context *sc, struct u3v_list_head *list, u32 id)
{
	struct frame_entry *frame;

	spin_lock_wrapper(sc->queue_lock);
	frame = list_first_entry_wrapper(list);
	while (frame && frame->info.FrameId != id)
		frame = list_next_entry_wrapper(frame->list_entry, list);
	spin_unlock_wrapper(sc->queue_lock);
	return frame;
}

int put_frame(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	struct u3v_list_head *from = sc->ready_list;
	struct frame_entry *frame;
	_U3VFrameInfo rec;

	if (!sc->buffers_allocated) {
		dev_dbg_wrapper(ctx->control.interface, "Frame buffers not allocated");
		return get_einval();
	}
	if (queue_list_empty(sc, sc->ready_list) && queue_list_empty(sc, sc->hold_list)) {
		dev_dbg_wrapper(ctx->control.interface, "No frames in buffer, try again");
		return get_einval();
	}
	if (copy_from_user_wrapper(&rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	frame = find_frame(sc, from, rec.FrameId);
	if (!frame) {
		from = sc->hold_list;
		frame = find_frame(sc, from, rec.FrameId);
	}
	if (!frame) {
		dev_dbg_wrapper(ctx->control.interface, "Given frame not in buffer");
		return get_einval();
	}
	/* out of the caller before the capture may fill it again */
	unmap_frame(frame);
	frame->info.Held = 0;
	queue_move_by_id(sc, from, sc->free_list, rec.FrameId);
	wake_up_wrapper(sc->capture_queue);
	return 0;
}

int hold_frame(struct u3v_context *ctx, unsigned long arg)
{
	struct stream_context *sc = &ctx->stream;
	struct frame_entry *frame;
	_U3VFrameInfo rec;

	if (!sc->buffers_allocated) {
		dev_dbg_wrapper(ctx->control.interface, "Frame buffers not allocated");
		return get_einval();
	}
	if (queue_list_empty(sc, sc->ready_list)) {
		dev_dbg_wrapper(ctx->control.interface, "No frames in buffer, try again");
		return get_einval();
	}
	if (copy_from_user_wrapper(&rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	frame = find_frame(sc, sc->ready_list, rec.FrameId);
	if (!frame || !queue_move_by_id(sc, sc->ready_list, sc->hold_list, rec.FrameId)) {
		dev_dbg_wrapper(ctx->control.interface, "Given frame not in buffer");
		return get_einval();
	}
	frame->info.Held = 1;
	frame->info.Mapped = 1;
	return copy_to_user_wrapper(u3v_user(arg), &frame->info, sizeof(frame->info)) ? get_efault()
										      : 0;
}
