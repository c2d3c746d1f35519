/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Services the USB3 Vision driver logic takes from its kernel-facing layer,
 * and the entry points the layer calls.
 *
 * The logic is freestanding C: it includes this header and the records
 * header, nothing else. Every kernel object (wait queue, lock, list, work
 * item, URB, thread, USB interface, file) is an opaque handle the layer
 * owns. Services are named after the kernel facility plus "_wrapper"; the
 * error getters carry no suffix. Results follow the kernel's conventions.
 *
 * Services beyond the kernel facilities' direct counterparts, each needed by
 * a sound form of the logic: mutex_init/deinit (stream serialisation),
 * u3v_open_mutex (disconnect clears the interface data under the same
 * mutex as open), flush_workqueue/cancel_work_sync (no work after a frame
 * is given up), urb_actual_length (received lengths are checked),
 * vm_area_length/vm_area_pgoff (mapping bounds), vm_area_track/owner and
 * the owner of vm_munmap (counted caller mappings), usb_get_dev/put_dev and
 * the reset lock.
 */
#ifndef U3V_LAYER_H
#define U3V_LAYER_H

#if defined(__KERNEL__)
#include <linux/types.h>
#else
/* The kernel's own widths (int-ll64): u64 is unsigned long long on every
 * architecture, so the logic's format of a u64 never depends on the ABI. */
typedef __UINT8_TYPE__ u8;
typedef __UINT16_TYPE__ u16;
typedef __UINT32_TYPE__ u32;
typedef unsigned long long u64;
typedef __INT16_TYPE__ s16;
typedef __INT32_TYPE__ s32;
typedef long long s64;
typedef __SIZE_TYPE__ size_t;
#ifndef NULL
#define NULL ((void *)0)
#endif
#endif

/*
 * The checker's annotations (sparse): the kernel's own definitions win; in
 * user space they mean something only to the checker.
 */
#ifndef __user
#ifdef __CHECKER__
#define __user __attribute__((noderef, address_space(__user)))
#else
#define __user
#endif
#endif
#ifndef __acquires
#ifdef __CHECKER__
#define __acquires(x) __attribute__((context(x, 0, 1)))
#define __releases(x) __attribute__((context(x, 1, 0)))
#define __acquire(x) __context__(x, 1)
#else
#define __acquires(x)
#define __releases(x)
#define __acquire(x) (void)0
#endif
#endif

/* Shared state between request threads, the capture thread, the work queue
 * and URB completions: relaxed atomic accesses, plain moves in a kernel. */
#define DRV_READ_ONCE(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)
#define DRV_WRITE_ONCE_RAW(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELAXED)
/* the kernel's smp_store_release, smp_load_acquire, xchg and smp_mb: a mark
 * that publishes what was done before it. A word read with acquire (or
 * taken with the exchange) is a mark: every store to it is a release. */
#if defined(__SANITIZE_THREAD__)
/* ThreadSanitizer does not model fences: there the mark's store and load are
 * sequentially consistent themselves, which orders them as the fence does */
#define DRV_STORE_RELEASE_RAW(x, v) __atomic_store_n(&(x), (v), __ATOMIC_SEQ_CST)
#define DRV_LOAD_ACQUIRE_RAW(x) __atomic_load_n(&(x), __ATOMIC_SEQ_CST)
#define DRV_SMP_MB() ((void)0)
#else
#define DRV_STORE_RELEASE_RAW(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELEASE)
#define DRV_LOAD_ACQUIRE_RAW(x) __atomic_load_n(&(x), __ATOMIC_ACQUIRE)
#define DRV_SMP_MB() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#endif
#define DRV_XCHG_RAW(x, v) __atomic_exchange_n(&(x), (v), __ATOMIC_ACQ_REL)
#if defined(U3V_ORDER_MODEL)
/* the user-space host checks the rule of marks at run time: it learns the
 * marks from their acquire loads and aborts on a relaxed store to one, in
 * whichever order the two come (no reordering of a real machine needed) */
void drv_order_relaxed_store(const void *word);
void drv_order_acquire(const void *word);
#define DRV_WRITE_ONCE(x, v) (DRV_WRITE_ONCE_RAW(x, v), drv_order_relaxed_store(&(x)))
#define DRV_STORE_RELEASE(x, v) DRV_STORE_RELEASE_RAW(x, v)
#define DRV_LOAD_ACQUIRE(x) (drv_order_acquire(&(x)), DRV_LOAD_ACQUIRE_RAW(x))
#define DRV_XCHG(x, v) (drv_order_acquire(&(x)), DRV_XCHG_RAW(x, v))
#else
#define DRV_WRITE_ONCE(x, v) DRV_WRITE_ONCE_RAW(x, v)
#define DRV_STORE_RELEASE(x, v) DRV_STORE_RELEASE_RAW(x, v)
#define DRV_LOAD_ACQUIRE(x) DRV_LOAD_ACQUIRE_RAW(x)
#define DRV_XCHG(x, v) DRV_XCHG_RAW(x, v)
#endif

struct u3v_waitq;
struct u3v_spinlock;
struct u3v_mutex;
struct u3v_list_head;
struct u3v_list_entry;
struct u3v_workqueue;
struct u3v_work;
struct u3v_thread;
struct u3v_interface;
struct u3v_association;
struct u3v_endpoint;
struct u3v_usbdev;
struct u3v_urb;
struct u3v_file;
struct u3v_inode;
struct u3v_vm_area;

/* errors: the kernel's negative numbers */
int get_einval(void);
int get_enotty(void);
int get_enodev(void);
int get_enoent(void);
int get_erestartsys(void);
int get_efault(void);
int get_eio(void);
int get_ebusy(void);
int get_enomem(void);
int get_eintr(void);
int get_eagain(void);

/* memory: kzalloc gives zeroed, physically contiguous memory, at most
 * KMALLOC_MAX_SIZE (4 MiB) of it; size 0 gives a unique non-null token that
 * kfree accepts. vmalloc_user gives zeroed, page-aligned memory a caller may
 * map (remap_vmalloc_range), charged to the memory cgroup of the task that
 * allocates it (__GFP_ACCOUNT); bulk transfers may use it (the layer hands
 * its pages to the host controller as a scatter list). */
void *kzalloc_wrapper(size_t size);
void kfree_wrapper(const void *ptr);
void *vmalloc_user_wrapper(unsigned long size);
void vfree_wrapper(const void *ptr);
/* zeroed memory the driver alone uses, physically contiguous when that
 * comes cheap and virtually contiguous otherwise (kvzalloc): a large
 * buffer never needs a high-order allocation; kvfree frees it */
void *kvzalloc_wrapper(size_t size);
void kvfree_wrapper(const void *ptr);
void *memcpy_wrapper(void *dst, const void *src, size_t n);
void *memset_wrapper(void *dst, int c, size_t n);
int memcmp_wrapper(const void *a, const void *b, size_t n);
/* user copies: the number of bytes NOT copied */
unsigned long copy_from_user_wrapper(void *to, const void __user *from, unsigned long n);
unsigned long copy_to_user_wrapper(void __user *to, const void *from, unsigned long n);

/*
 * Reference counts (the kernel's refcount_t, of the same size): a count that
 * reached 0 is dead; taking a reference on it, dropping one below 0 or
 * counting past the limit is caught (the kernel warns and saturates).
 */
struct u3v_refcount {
	int refs;
};
void refcount_set_wrapper(struct u3v_refcount *r, unsigned int n);
void refcount_inc_wrapper(struct u3v_refcount *r);
/* true when this was the last reference */
int refcount_dec_and_test_wrapper(struct u3v_refcount *r);

/* wait queues; a condition is a function and its argument, re-evaluated
 * after every wake-up */
typedef int (*u3v_cond_fn)(void *arg);
struct u3v_waitq *wait_queue_init_wrapper(void);
void wait_queue_deinit_wrapper(struct u3v_waitq *q);
/* wakes every sleeper of the queue, interruptible or not (wake_up_all) */
void wake_up_wrapper(struct u3v_waitq *q);
/* 0 when the condition holds, get_erestartsys() on a signal */
int wait_event_interruptible_wrapper(struct u3v_waitq *q, u3v_cond_fn cond, void *arg);
/* returns only when the condition holds, whatever signals come: for waits
 * that must not end early, such as the disconnect's */
void wait_event_wrapper(struct u3v_waitq *q, u3v_cond_fn cond, void *arg);
/* > 0 when the condition holds, 0 when time ran out, get_erestartsys() on a
 * signal; with ms 0 it only evaluates the condition: no signal is seen */
long wait_event_interruptible_timeout_wrapper(struct u3v_waitq *q, u3v_cond_fn cond, void *arg,
					      unsigned int ms);

/* locks */
struct u3v_spinlock *spin_lock_init_wrapper(void);
void spin_lock_deinit_wrapper(struct u3v_spinlock *lock);
void spin_lock_wrapper(struct u3v_spinlock *lock) __acquires(lock);
void spin_unlock_wrapper(struct u3v_spinlock *lock) __releases(lock);
struct u3v_mutex *mutex_init_wrapper(void);
void mutex_deinit_wrapper(struct u3v_mutex *m);
void mutex_lock_wrapper(struct u3v_mutex *m) __acquires(m);
void mutex_unlock_wrapper(struct u3v_mutex *m) __releases(m);
/* the mutex the layer passes to u3v_open and u3v_release */
struct u3v_mutex *u3v_open_mutex_wrapper(void);

/* lists whose entries carry an owner */
struct u3v_list_head *list_head_allocate_wrapper(void);
void list_head_deallocate_wrapper(struct u3v_list_head *head);
void list_head_init_wrapper(struct u3v_list_head *head);
struct u3v_list_entry *list_entry_allocate_wrapper(void);
void list_entry_deallocate_wrapper(struct u3v_list_entry *entry);
void list_entry_init_wrapper(struct u3v_list_entry *entry);
void list_add_tail_wrapper(struct u3v_list_entry *entry, struct u3v_list_head *head, void *owner);
void list_del_wrapper(struct u3v_list_entry *entry);
int list_empty_wrapper(struct u3v_list_head *head);
u32 list_length_wrapper(struct u3v_list_head *head);
void *list_first_entry_wrapper(struct u3v_list_head *head);
void *list_last_entry_wrapper(struct u3v_list_head *head);
void *list_next_entry_wrapper(struct u3v_list_entry *entry, struct u3v_list_head *head);

/* work */
typedef void (*u3v_work_fn)(struct u3v_work *work);
struct u3v_workqueue *alloc_workqueue_wrapper(const char *name);
void destroy_workqueue_wrapper(struct u3v_workqueue *wq);
struct u3v_work *allocate_work_wrapper(void *context);
void deallocate_work_wrapper(struct u3v_work *work);
void init_work_wrapper(struct u3v_work *work, u3v_work_fn fn);
int queue_work_wrapper(struct u3v_workqueue *wq, struct u3v_work *work);
void *get_work_context_wrapper(struct u3v_work *work);
void flush_workqueue_wrapper(struct u3v_workqueue *wq);
void cancel_work_sync_wrapper(struct u3v_work *work);

/* threads */
struct u3v_thread *kthread_run_wrapper(int (*fn)(void *data), void *data, const char *name);
int kthread_should_stop_wrapper(void);
int kthread_stop_wrapper(struct u3v_thread *thread);

/* misc */
void msleep_wrapper(unsigned int ms);
/* a monotonic clock in milliseconds */
u64 ktime_get_ms_wrapper(void);
/* signal_pending(current) */
int signal_pending_wrapper(void);
/*
 * Messages carry the device's name (dev_dbg and dev_warn of the interface;
 * NULL is no device). dev_dbg is for the caller's mistakes; what the camera
 * or the link does, which the camera may repeat at will, goes through the
 * _ratelimited forms (dev_dbg_ratelimited for what is only news): each
 * message text prints at most DRV_RATELIMIT_BURST times in every
 * DRV_RATELIMIT_MS, the kernel's default ratelimit. Dynamic debug may turn
 * dev_dbg on at any time, so a rate limit is never left to its being off.
 */
#define DRV_RATELIMIT_MS 5000u
#define DRV_RATELIMIT_BURST 10u
void dev_dbg_wrapper(struct u3v_interface *intf, const char *text);
void dev_dbg_argument_wrapper(struct u3v_interface *intf, const char *text, long number);
void dev_dbg_ratelimited_wrapper(struct u3v_interface *intf, const char *text);
void dev_warn_ratelimited_wrapper(struct u3v_interface *intf, const char *text);
void dev_warn_ratelimited_argument_wrapper(struct u3v_interface *intf, const char *text,
					   long number);

/* USB topology */
struct u3v_usbdev *interface_to_usbdev_wrapper(struct u3v_interface *intf);
int interface_protocol_wrapper(struct u3v_interface *intf);
/* NULL when the interface belongs to no interface association */
struct u3v_association *interface_association_wrapper(struct u3v_interface *intf);
int association_interface_count_wrapper(struct u3v_association *iad);
struct u3v_interface *association_first_interface_wrapper(struct u3v_association *iad,
							  struct u3v_usbdev *udev);
int interface_endpoint_count_wrapper(struct u3v_interface *intf);
struct u3v_endpoint *interface_endpoint_wrapper(struct u3v_interface *intf, int index);
int endpoint_is_bulk_wrapper(struct u3v_endpoint *ep);
int endpoint_is_in_wrapper(struct u3v_endpoint *ep);
int endpoint_is_out_wrapper(struct u3v_endpoint *ep);
u8 get_endpoint_address(struct u3v_endpoint *ep);
u16 get_endpoint_max_packet_size(struct u3v_endpoint *ep);
unsigned int usb_sndbulkpipe_wrapper(struct u3v_usbdev *udev, u8 endpoint);
unsigned int usb_rcvbulkpipe_wrapper(struct u3v_usbdev *udev, u8 endpoint);
void *usb_get_intfdata_wrapper(struct u3v_interface *intf);
/* only on an interface bound to the driver (probing, probed or claimed) */
void usb_set_intfdata_wrapper(struct u3v_interface *intf, void *data);
/* binds `intf` to the layer's USB driver with `data` as its interface data,
 * as usb_driver_claim_interface: 0, or -EBUSY when it is bound already; the
 * USB core does not probe it, but disconnects it with the device */
int usb_driver_claim_interface_wrapper(struct u3v_interface *intf, void *data);
int usb_register_dev_wrapper(struct u3v_interface *intf, void *class_driver);
void usb_deregister_dev_wrapper(struct u3v_interface *intf, void *class_driver);
struct u3v_interface *usb_find_interface_wrapper(void *usb_driver, int minor);
int iminor_wrapper(struct u3v_inode *inode);
void *file_private_data_wrapper(struct u3v_file *file);
void file_set_private_data_wrapper(struct u3v_file *file, void *data);

/* bulk transfers: 0 on success */
int usb_bulk_msg_wrapper(struct u3v_usbdev *udev, unsigned int pipe, void *buf, int len,
			 int *actual, unsigned int timeout_ms);

/* URBs */
typedef void (*u3v_urb_complete_fn)(struct u3v_urb *urb);
struct u3v_urb *usb_alloc_urb_wrapper(void);
void usb_free_urb_wrapper(struct u3v_urb *urb);
void usb_fill_bulk_urb_wrapper(struct u3v_urb *urb, struct u3v_usbdev *udev, unsigned int pipe,
			       void *buf, int len, u3v_urb_complete_fn complete, void *context);
int usb_submit_urb_wrapper(struct u3v_urb *urb);
/* returns after the completion of a URB in flight has run */
void usb_kill_urb_wrapper(struct u3v_urb *urb);
/* as usb_kill_urb, and every submission fails (-EPERM) until as many
 * usb_unpoison_urb calls as poison calls were made */
void usb_poison_urb_wrapper(struct u3v_urb *urb);
void usb_unpoison_urb_wrapper(struct u3v_urb *urb);
void *urb_context_wrapper(struct u3v_urb *urb);
int urb_status_wrapper(struct u3v_urb *urb);
int urb_actual_length_wrapper(struct u3v_urb *urb);

/* descriptors and control requests */
int usb_get_device_descriptor_wrapper(struct u3v_usbdev *udev, u8 *buf, int size);
int usb_get_config_descriptor_wrapper(struct u3v_usbdev *udev, u8 *buf, int size);
int usb_string_wrapper(struct u3v_usbdev *udev, int index, char *buf, int size);
/* the device must be locked by usb_lock_device_for_reset */
int usb_reset_device_wrapper(struct u3v_usbdev *udev);
/* 0 with the device locked, or a negative error (the device is going) */
int usb_lock_device_for_reset_wrapper(struct u3v_usbdev *udev, struct u3v_interface *intf);
void usb_unlock_device_wrapper(struct u3v_usbdev *udev) __releases(udev);
/* a reference that keeps the device record valid past its disconnect */
struct u3v_usbdev *usb_get_dev_wrapper(struct u3v_usbdev *udev);
void usb_put_dev_wrapper(struct u3v_usbdev *udev);
/* 0 and the 16-bit status, or a negative error */
int usb_endpoint_status_wrapper(struct u3v_usbdev *udev, u8 endpoint, u16 *status);
int usb_set_halt_wrapper(struct u3v_usbdev *udev, unsigned int pipe);
int usb_clear_halt_wrapper(struct u3v_usbdev *udev, unsigned int pipe);

/* mapping into the caller */
/* the caller address, or a negative error number (as the kernel's IS_ERR) */
u64 vm_mmap_wrapper(struct u3v_file *file, unsigned long len);
/*
 * Unmaps [addr, addr + len) from the calling process when it is still one
 * area the driver tracks for `owner`; -ENOENT otherwise (the process moved
 * or unmapped it). Only in a request, never in a release: the release may
 * run at process exit, when the process has no memory map any more.
 */
int vm_munmap_wrapper(u64 addr, unsigned long len, const void *owner);
/* from now on every copy of the area (fork, mremap) calls u3v_vm_open and
 * every unmap of one calls u3v_vm_close, with `owner` as its owner */
void vm_area_track_wrapper(struct u3v_vm_area *area, void *owner);
void *vm_area_owner_wrapper(struct u3v_vm_area *area);
/* maps the whole area from the start of `kbuf`, `size` bytes of
 * vmalloc_user memory; -EINVAL when the area is longer than that memory */
int remap_vmalloc_range_wrapper(struct u3v_vm_area *area, void *kbuf, unsigned long size);
unsigned long vm_area_length_wrapper(struct u3v_vm_area *area);
unsigned long vm_area_pgoff_wrapper(struct u3v_vm_area *area);

/* entry points of the logic */
int u3v_probe(struct u3v_interface *intf, const void *id, void *class_driver);
void u3v_disconnect(struct u3v_interface *intf, void *class_driver);
/*
 * The layer's usb_driver names both: usb_reset_device calls pre_reset for
 * every interface bound to the driver before the port reset and post_reset
 * after it, in the thread that resets (request 5's own). A driver without
 * them is unbound for the reset instead, and its disconnect would wait for
 * that very request. pre_reset returns 0 with the interface quiet.
 */
int u3v_pre_reset(struct u3v_interface *intf);
int u3v_post_reset(struct u3v_interface *intf);
int u3v_open(struct u3v_inode *inode, struct u3v_file *file, struct u3v_mutex *open_mutex,
	     void *usb_driver);
int u3v_release(struct u3v_inode *inode, struct u3v_file *file, struct u3v_mutex *open_mutex);
/* cmd: the whole request code, as the caller sent it */
long u3v_ioctl(struct u3v_file *file, unsigned int cmd, unsigned long arg);
int u3v_mmap(struct u3v_file *file, struct u3v_vm_area *area);
void u3v_vm_open(struct u3v_vm_area *area);
void u3v_vm_close(struct u3v_vm_area *area);

#define U3V_PAGE_SIZE 4096u

#endif /* U3V_LAYER_H */
