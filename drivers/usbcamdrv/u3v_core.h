/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Device records of the USB3 Vision driver logic and the functions its
 * sources share. Only the logic includes this header.
 */
#ifndef U3V_CORE_H
#define U3V_CORE_H

#include "u3v_layer.h"
#include "OpticoreRecords.h"

#define U3V_MAX_FRAMES 10u
#define U3V_DEFAULT_TIMEOUT_MS 300u
#define U3V_ASYNC_TIMEOUT_MS 3000u
#define U3V_MAX_TRANSFER_SIZE 0x100000u
/* the largest alignment a camera may ask for: that of a whole transfer */
#define U3V_MAX_ALIGNMENT_EXP 20u
/* the largest frame the driver allocates, whatever a camera announces */
#define U3V_MAX_FRAME_SIZE 0x10000000u
/* what the opener of a device may make the kernel hold in frame buffers,
 * all frames together (charged to its memory cgroup besides) */
#define U3V_MAX_BUFFER_BYTES 0x40000000ul
/* Leader and trailer buffers are never smaller than this, so the parser's
 * fixed fields (52 bytes of leader, 36 of trailer) always lie inside. */
#define U3V_MIN_PACKET_BUFFER 64u

/* transaction results */
#define GENCP_OK 0
#define GENCP_FAILED 1
#define GENCP_PENDING 2
#define GENCP_FATAL 3
/* a signal ended the transaction */
#define GENCP_INTERRUPTED 4
/* a port reset stopped a split request at a part boundary */
#define GENCP_RESET 5

#define GENCP_CMD_READ 0u
#define GENCP_CMD_WRITE 1u
#define GENCP_CMD_EVENT 2u

#define GENCP_SPACE_ABSOLUTE 0u
#define GENCP_SPACE_SBRM 1u
#define GENCP_SPACE_SIRM 2u
#define GENCP_SPACE_EIRM 3u
#define GENCP_SPACE_ABSOLUTE2 4u

#define CAPTURE_ACTIVE 0u
#define CAPTURE_STOPPING 1u
#define CAPTURE_INACTIVE 2u

#define WAIT_STATE_WAITING 0u
#define WAIT_STATE_SIGNALLED 1u
#define WAIT_STATE_FINISHED 2u
#define WAIT_STATE_IDLE 3u

/* the longest the driver waits for one answer of the camera, whatever the
 * camera announces as its response time */
#define U3V_MAX_RESPONSE_TIME_MS 10000u

/* ABRM registers (absolute addresses) */
#define ABRM_GENCP_VERSION 0x0000u
#define ABRM_MAX_DEVICE_RESPONSE_TIME 0x01CCu
#define ABRM_MANIFEST_TABLE_ADDRESS 0x01D0u
#define ABRM_SBRM_ADDRESS 0x01D8u

/* SBRM registers */
#define SBRM_CAPABILITY 0x0004u
#define SBRM_CAPABILITY_SIRM 0x1u
#define SBRM_CAPABILITY_EIRM 0x2u
#define SBRM_MAX_COMMAND_LENGTH 0x0014u
#define SBRM_MAX_ACK_LENGTH 0x0018u
#define SBRM_SIRM_ADDRESS 0x0020u
#define SBRM_EIRM_ADDRESS 0x002Cu

/* SIRM registers */
#define SIRM_INFO 0x00u
#define SIRM_CONTROL 0x04u
#define SIRM_REQ_PAYLOAD 0x08u
#define SIRM_REQ_LEADER 0x10u
#define SIRM_REQ_TRAILER 0x14u
#define SIRM_MAX_LEADER 0x18u

struct u3v_context;

/* a request's argument: the caller's address */
static inline void __user *u3v_user(unsigned long arg)
{
	return (void __user *)arg;
}

/*
 * A frame's payload buffers. The set is counted: the frame holds one
 * reference while the set is its own, and every caller mapping of it holds
 * one (taken by the mapping and by each copy the process makes of it, by
 * fork or mremap), so its pages go only when the last of them lets go.
 */
struct payload_set {
	struct u3v_refcount refs;
	/* the stream whose budget the block is charged to */
	struct stream_context *budget;
	/* one vmalloc_user block holds every transfer of the set, in order */
	u8 *block;
	unsigned long block_size;
	u8 **transfers;
	u32 transfer_count;
	u32 transfer_size;
	u8 *final1;
	u32 final1_size;
	u8 *final2;
	u32 final2_size;
};

struct frame_entry {
	struct u3v_list_entry *list_entry;
	u8 *leader;
	struct payload_set *payload;
	u8 *trailer;
	_U3VFrameInfo info;
	/* the caller mapping made by request 15 and the set it maps: unmapped
	 * by a later request of the caller while it is still that mapping */
	u64 map_addr;
	unsigned long map_len;
	const struct payload_set *map_set;
	/* bytes the last leader and trailer transfers delivered */
	u32 leader_length;
	u32 trailer_length;
};

struct control_context {
	u32 command_pipe;
	u32 command_max_packet;
	u32 ack_pipe;
	u32 ack_max_packet;
	u32 initialized;
	u32 split_transfers;
	u32 sirm_available;
	u32 eirm_available;
	u64 sbrm_address;
	u64 sirm_address;
	u64 eirm_address;
	u32 max_command_length;
	u32 max_ack_length;
	u32 request_id;
	u32 request_active;
	struct u3v_waitq *request_queue;
	u32 response_time;
	u32 pending_delay;
	struct u3v_interface *interface;
	struct u3v_usbdev *udev;
	struct u3v_context *owner;
	/* private: the channel's working memory, made once when the device is
	 * bound (one transaction at a time uses it), virtually contiguous */
	u8 *command_buffer;
	u8 *ack_buffer;
	_U3VGenCPRequest *ack_copy;
	_U3VGenCPRequest *part;
	/* when the running transaction must be over, ms of ktime_get_ms */
	u64 deadline;
	/* a port reset waits for the channel (pre_reset to post_reset): no
	 * request takes it meanwhile, and a split request stops at its next
	 * part */
	u32 reset_waiting;
};

/* phases of the asynchronous chain */
enum u3v_async_phase {
	U3V_PHASE_LEADER,
	U3V_PHASE_PAYLOAD,
	U3V_PHASE_FINAL1,
	U3V_PHASE_FINAL2,
	U3V_PHASE_TRAILER,
};

struct urb_context {
	struct frame_entry *frame;
	u32 transfer_index;
	struct stream_context *stream;
	/* private: the phase of the chain */
	u32 phase;
	int status;
	int actual;
};

struct stream_context {
	u32 endpoint;
	u32 pipe;
	u32 max_packet;
	u32 resynchronizing;
	u32 synchronous;
	struct u3v_thread *capture_thread;
	u32 capture_state;
	struct u3v_waitq *capture_queue;
	struct u3v_waitq *state_queue;
	struct u3v_waitq *transfer_queue;
	u32 transfer_done;
	struct u3v_workqueue *work_queue;
	struct u3v_work *work;
	struct u3v_urb *urb;
	struct urb_context *urb_context;
	struct u3v_list_head *ready_list;
	struct u3v_list_head *free_list;
	struct u3v_list_head *hold_list;
	struct u3v_spinlock *queue_lock;
	/* the 14 words of stream_params */
	u32 frame_count;
	u32 reserved[3];
	u32 queues_initialized;
	u32 buffers_allocated;
	u64 statistics[4];
	u32 max_leader_size;
	u32 transfer_size;
	u32 transfer_count;
	u32 final1_size;
	u32 final2_size;
	u32 max_trailer_size;
	struct u3v_interface *interface;
	struct u3v_context *owner;
	/* private */
	struct u3v_usbdev *udev;
	u32 present;
	/* leader and trailer buffer size: max(max_packet, 64) */
	u32 packet_buffer_size;
	/* SIRM values read by the last program_sirm, so the capture side never
	 * needs the control channel */
	u32 sirm_cached;
	u32 sirm_alignment_exp;
	u32 sirm_req_leader;
	u32 sirm_req_trailer;
	/* the payload size the camera announced: no frame grows beyond it */
	u32 sirm_req_payload;
	/* leaders refused for announcing a larger image */
	u32 oversize_leaders;
	/* guards capture_state against buffers_allocated */
	struct u3v_spinlock *state_lock;
	/* serialises requests 9 to 19 */
	struct u3v_mutex *stream_mutex;
	u32 chain_abort;
	/* a port reset holds the stream (pre_reset to post_reset): the thread
	 * starts no transfer, and in_frame tells whether one may be running */
	u32 reset_hold;
	u32 in_frame;
	/* the error that ended the asynchronous chain, 0 when none did */
	int transfer_error;
	/* bytes of frame buffers live now, within U3V_MAX_BUFFER_BYTES */
	unsigned long buffer_bytes;
	/* every frame of the queue by frame id, whatever list holds it */
	struct frame_entry *frames[U3V_MAX_FRAMES];
};

#define STAT_LEADERS 0
#define STAT_PAYLOADS 1
#define STAT_TRAILERS 2
#define STAT_RESYNCS 3

struct event_context {
	u32 endpoint;
	u32 pipe;
	u32 max_packet;
	struct u3v_waitq *removal_queue;
	u32 removal_state;
	struct u3v_waitq *event_queue;
	u32 event_state;
	/* the interface left the driver (an unbind): no event can come, and a
	 * wait ends at once, however it began */
	u32 unbound;
	struct u3v_interface *interface;
	struct u3v_context *owner;
};

struct u3v_context {
	struct control_context control;
	struct stream_context stream;
	struct event_context event;
	/* private: back to the device */
	struct private_data *device;
};

struct private_data {
	struct u3v_context *context;
	u32 is_open;
	u32 probe_failed;
	u32 control_ready;
	u32 probe_count;
	/* the set request 15 is mapping, with a reference; guarded by
	 * mapping_lock */
	struct payload_set *mapping;
	struct u3v_file *file;
	/* private */
	struct u3v_refcount references;
	u32 disconnected;
	u32 in_flight;
	u32 registered;
	struct u3v_waitq *teardown_queue;
	struct u3v_interface *control_interface;
	struct u3v_spinlock *mapping_lock;
	/* the reference on the USB device, dropped with the last reference */
	struct u3v_usbdev *udev;
};

/* u3v_device.c */
struct private_data *u3v_device_create(struct u3v_interface *control_intf);
void u3v_device_get(struct private_data *pd);
void u3v_device_put(struct private_data *pd);
int u3v_request_enter(struct private_data *pd);
void u3v_request_leave(struct private_data *pd);
int perform_driver_control(struct u3v_context *ctx, unsigned long arg);
int get_device_descriptor(struct u3v_context *ctx, unsigned long arg);
int get_config_descriptor(struct u3v_context *ctx, unsigned long arg);
int get_string_descriptor(struct u3v_context *ctx, unsigned long arg);
int reset_device(struct u3v_context *ctx, unsigned long arg);

/* gencp_parser.c */
u64 read_number_from_memory(const u8 *bytes, u32 n);
void copy_to_memory_little_endian(u64 value, u8 *dst, u32 n);
int is_equal(u64 value, const u8 *bytes, u32 n);
int gencp_space_base(struct control_context *cc, u32 space, u64 *base);
int gencp_build_command(struct control_context *cc, const _U3VGenCPRequest *req, u8 *cmd,
			u32 *size);
u32 gencp_ack_size(const _U3VGenCPRequest *req);
int gencp_is_pending_ack(const u8 *ack, u32 got);
int gencp_check_ack(struct control_context *cc, const u8 *ack, u32 got, _U3VGenCPRequest *copy);
u32 gencp_status_bit(u32 status);

/* gencp_engine.c */
int send_request(_U3VGenCPRequest *req, struct control_context *cc);
int gencp_read(struct control_context *cc, u32 space, u64 address, u32 length, u8 *out);
int gencp_write_u32(struct control_context *cc, u32 space, u64 address, u32 value);
int perform_device_control_init(struct u3v_context *ctx, unsigned long arg);
int perform_device_control(struct u3v_context *ctx, unsigned long arg);
void gencp_channel_quiesce(struct control_context *cc);
void gencp_channel_resume(struct control_context *cc);
int gencp_channel_alloc(struct control_context *cc);
void gencp_channel_free(struct control_context *cc);

/* gencp_stream.c */
void gencp_watch_si_control(struct control_context *cc, u64 start, const u8 *data, u32 length);
void enable_streaming(struct stream_context *sc);
void disable_streaming(struct stream_context *sc);

/* sirm.c */
int sirm_calculate(struct stream_context *sc, u32 payload, u32 alignment_exp, u32 req_leader,
		   u32 req_trailer, u32 *values);
int program_sirm(struct u3v_context *ctx);
int override_sirm(u32 payload, struct u3v_context *ctx);
u32 sirm_payload_size(const struct stream_context *sc);

/* frame_buffers.c */
int allocate_buffers(struct u3v_context *ctx, unsigned long arg);
int free_buffers(struct u3v_context *ctx, unsigned long arg);
void release_all_buffers(struct u3v_context *ctx);
int check_buffer_size(struct frame_entry *frame, struct u3v_context *ctx);
u32 payload_set_total(const struct payload_set *set);
void payload_set_get(struct payload_set *set);
void payload_set_put(struct payload_set *set);
void unmap_frame(struct frame_entry *frame);
void unmap_all_frames(struct u3v_context *ctx);
void forget_all_mappings(struct u3v_context *ctx);

/* frame_queue.c */
struct frame_entry *queue_first_free(struct stream_context *sc);
int queue_list_empty(struct stream_context *sc, struct u3v_list_head *list);
u32 queue_list_length(struct stream_context *sc, struct u3v_list_head *list);
int queue_move_by_id(struct stream_context *sc, struct u3v_list_head *from,
		     struct u3v_list_head *to, u32 id);
void queue_move_all_to_free(struct stream_context *sc);
struct frame_entry *queue_frame_at(struct stream_context *sc, struct u3v_list_head *list,
				   u32 position);
int initialize_queue(struct u3v_context *ctx, unsigned long arg);
int deinitialize_queue(struct u3v_context *ctx, unsigned long arg);
int reinitialize_queue(struct u3v_context *ctx, unsigned long arg);
int get_stream_params(struct u3v_context *ctx, unsigned long arg);
int get_queue_info(struct u3v_context *ctx, unsigned long arg);
int get_stream_statistics(struct u3v_context *ctx, unsigned long arg);
void stop_capture_thread(struct stream_context *sc);
void capture_hold_for_reset(struct stream_context *sc);
void capture_resume_after_reset(struct stream_context *sc);

/* u3v_mmap.c */
int get_frame(struct u3v_context *ctx, unsigned long arg, struct u3v_file *file);
int put_frame(struct u3v_context *ctx, unsigned long arg);
int hold_frame(struct u3v_context *ctx, unsigned long arg);

/* capture.c */
int frame_capture_thread(void *data);
void check_endpoint(struct stream_context *sc);
void capture_start_resync(struct stream_context *sc);
void capture_good_leader(struct stream_context *sc);
void stat_add(struct stream_context *sc, int which);
void stat_read(struct stream_context *sc, u64 *out);
void stat_clear(struct stream_context *sc);

/* stream_engine_sync.c, stream_engine_async.c */
int stream_engine_sync_frame(struct u3v_context *ctx, struct frame_entry *frame);
int stream_engine_async_frame(struct u3v_context *ctx, struct frame_entry *frame);
void stream_engine_async_work(struct u3v_work *work);

/* stream_parser.c */
int parse_leader(struct frame_entry *frame);
int parse_trailer(struct frame_entry *frame);
u32 calculate_bytes_per_line(u32 size_x, u32 padding_x, u32 pixel_format);
int is_pixel_type_supported(u32 pixel_format);

/* manifest.c */
int get_manifest_parameters(struct u3v_context *ctx, unsigned long arg);

/* u3v_events.c */
int wait_event(struct u3v_context *ctx, unsigned long arg);
int wait_event_finish(struct u3v_context *ctx, unsigned long arg);
void u3v_events_disconnect(struct u3v_context *ctx);

#endif /* U3V_CORE_H */
