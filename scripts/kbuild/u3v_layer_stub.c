// SPDX-License-Identifier: GPL-2.0
/*
 * The USB3 Vision driver's layer in the compile check: every service of
 * u3v_layer.h written with the kernel's own calls, to show the logic's
 * contract is implementable as it stands. Nothing here is loaded or run.
 */
#include <linux/errno.h>
#include <linux/overflow.h>
#include <linux/version.h>
#include <linux/kthread.h>
#include <linux/io.h>
#include <linux/mm.h>
#include <linux/mman.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/ratelimit.h>
#include <linux/refcount.h>
#include <linux/scatterlist.h>
#include <linux/sched/signal.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/usb.h>
#include <linux/vmalloc.h>
#include <linux/wait.h>
#include <linux/workqueue.h>

#include "u3v_layer.h"

struct u3v_waitq {
	wait_queue_head_t head;
};
// The saved interrupt state sits beside the lock, so unlocking needs no argument from the caller.
// It is written only once the lock is held, so a waiter cannot overwrite the holder's value.
struct u3v_spinlock {
	spinlock_t lock;
	unsigned long flags;
};
struct u3v_mutex {
	struct mutex mutex;
};
struct u3v_list_head {
	struct list_head head;
};
// Objects are linked through a separate entry that points back at its owner; the first, last and
// next lookups return that owner, not the entry.
struct u3v_list_entry {
	struct list_head node;
	void *owner;
};
struct u3v_workqueue {
	struct workqueue_struct *wq;
};
// A work item with its own callback: u3v_work_trampoline recovers this struct from the embedded
// work and passes it to fn, which reads context through get_work_context_wrapper.
struct u3v_work {
	struct work_struct work;
	void *context;
	u3v_work_fn fn;
};
/* a transfer into vmalloc memory goes to the host controller as a scatter
 * list of its pages: one transfer is at most 1 MiB, plus a page of offset */
#define U3V_MAX_SG_BYTES (1 << 20)
// The extra entry covers a buffer that starts inside a page. With 4 KiB pages this is 1 + 256 =
// 257: 1 MiB starting at offset 100 takes 3996 bytes, 255 whole pages and a last 100 bytes.
#define U3V_URB_SG (1 + U3V_MAX_SG_BYTES / PAGE_SIZE)
// The kernel URB's context points at this struct, while the caller's own context is kept here. The
// scatter list is embedded, so the struct must not be refilled or freed while a transfer is in
// flight.
struct u3v_urb {
	struct urb *urb;
	u3v_urb_complete_fn complete;
	void *context;
	/* a buffer the fill could not describe: the submission fails with it */
	int fill_error;
	struct scatterlist sg[U3V_URB_SG];
};

// The errno getters return the value already negated, so a caller can pass it on as its own
// result.
int get_einval(void)
{
	return -EINVAL;
}
int get_enotty(void)
{
	return -ENOTTY;
}
int get_enodev(void)
{
	return -ENODEV;
}
int get_enoent(void)
{
	return -ENOENT;
}
int get_erestartsys(void)
{
	return -ERESTARTSYS;
}
int get_efault(void)
{
	return -EFAULT;
}
int get_eio(void)
{
	return -EIO;
}
int get_ebusy(void)
{
	return -EBUSY;
}
int get_enomem(void)
{
	return -ENOMEM;
}
int get_eintr(void)
{
	return -EINTR;
}

int get_eagain(void)
{
	return -EAGAIN;
}

// GFP_KERNEL may sleep, here and in the init and allocate wrappers below, so they need process
// context with no spinlock held.
void *kzalloc_wrapper(size_t size)
{
	return kzalloc(size, GFP_KERNEL);
}
void kfree_wrapper(const void *ptr)
{
	kfree(ptr);
}
/* vmalloc_user, charged to the caller's memory cgroup: the memory a caller
 * makes the driver hold counts against its own limits (the pages go to the
 * caller by vm_insert_page, which needs no VM_USERMAP) */
void *vmalloc_user_wrapper(unsigned long size)
{
	// Rounded up and zeroed because whole pages reach the caller: with 4 KiB pages a size of 5000
	// gives 8192 bytes, and the tail must not show old kernel data.
	return __vmalloc(PAGE_ALIGN(size), GFP_KERNEL_ACCOUNT | __GFP_ZERO);
}
void vfree_wrapper(const void *ptr)
{
	vfree(ptr);
}
void *kvzalloc_wrapper(size_t size)
{
	return kvzalloc(size, GFP_KERNEL);
}
void kvfree_wrapper(const void *ptr)
{
	kvfree(ptr);
}
void *memcpy_wrapper(void *dst, const void *src, size_t n)
{
	return memcpy(dst, src, n);
}
void *memset_wrapper(void *dst, int c, size_t n)
{
	return memset(dst, c, n);
}
int memcmp_wrapper(const void *a, const void *b, size_t n)
{
	return memcmp(a, b, n);
}
// Returns the number of bytes not copied, so 0 is success. It may fault and sleep, which rules out
// calling it under a spinlock.
unsigned long copy_from_user_wrapper(void *to, const void __user *from, unsigned long n)
{
	return copy_from_user(to, from, n);
}
unsigned long copy_to_user_wrapper(void __user *to, const void *from, unsigned long n)
{
	return copy_to_user(to, from, n);
}

// REFCOUNT reinterprets the layer's counter as the kernel's; a size mismatch stops the build here
// instead of overwriting the neighbouring field.
static_assert(sizeof(struct u3v_refcount) == sizeof(refcount_t));
#define REFCOUNT(r) ((refcount_t *)(r))
void refcount_set_wrapper(struct u3v_refcount *r, unsigned int n)
{
	refcount_set(REFCOUNT(r), n);
}
void refcount_inc_wrapper(struct u3v_refcount *r)
{
	refcount_inc(REFCOUNT(r));
}
// Nonzero goes only to the caller that dropped the last reference, so that caller alone may free
// the object.
int refcount_dec_and_test_wrapper(struct u3v_refcount *r)
{
	return refcount_dec_and_test(REFCOUNT(r));
}

struct u3v_waitq *wait_queue_init_wrapper(void)
{
	struct u3v_waitq *q = kzalloc(sizeof(*q), GFP_KERNEL);

	if (q)
		init_waitqueue_head(&q->head);
	return q;
}
void wait_queue_deinit_wrapper(struct u3v_waitq *q)
{
	kfree(q);
}
/* the logic sleeps on one queue both ways (the disconnect, the reset's hold
 * of the channel and the removal handshake uninterruptibly): a wake must
 * reach TASK_UNINTERRUPTIBLE sleepers too */
void wake_up_wrapper(struct u3v_waitq *q)
{
	wake_up_all(&q->head);
}
// Returns 0 once cond holds, or -ERESTARTSYS on a signal. cond runs repeatedly in the waiting
// task, so a waker must change the state before calling wake_up_wrapper, and cond itself should
// not sleep.
int wait_event_interruptible_wrapper(struct u3v_waitq *q, u3v_cond_fn cond, void *arg)
{
	return wait_event_interruptible(q->head, cond(arg));
}
void wait_event_wrapper(struct u3v_waitq *q, u3v_cond_fn cond, void *arg)
{
	wait_event(q->head, cond(arg));
}
long wait_event_interruptible_timeout_wrapper(struct u3v_waitq *q, u3v_cond_fn cond, void *arg,
					      unsigned int ms)
{
	// Gives 0 on time-out, at least 1 when cond came true, and -ERESTARTSYS on a signal. With a
	// null cond the condition never holds, so a wake-up does not end the sleep early; only the
	// time-out or a signal does.
	return wait_event_interruptible_timeout(q->head, cond && cond(arg), msecs_to_jiffies(ms));
}

struct u3v_spinlock *spin_lock_init_wrapper(void)
{
	struct u3v_spinlock *l = kzalloc(sizeof(*l), GFP_KERNEL);

	if (l)
		spin_lock_init(&l->lock);
	return l;
}
void spin_lock_deinit_wrapper(struct u3v_spinlock *lock)
{
	kfree(lock);
}
/* The wrappers hand the lock's context over to their caller under the name
 * the layer's header declares. */
void spin_lock_wrapper(struct u3v_spinlock *lock) __acquires(lock)
{
	spin_lock_irqsave(&lock->lock, lock->flags);
	// These two lines generate no code: they move sparse's lock count from the inner spinlock to
	// the wrapper, matching the __acquires annotation. The unlock does the reverse before it
	// really releases.
	__release(&lock->lock);
	__acquire(lock);
}

void spin_unlock_wrapper(struct u3v_spinlock *lock) __releases(lock)
{
	__acquire(&lock->lock);
	__release(lock);
	spin_unlock_irqrestore(&lock->lock, lock->flags);
}
struct u3v_mutex *mutex_init_wrapper(void)
{
	struct u3v_mutex *m = kzalloc(sizeof(*m), GFP_KERNEL);

	if (m)
		mutex_init(&m->mutex);
	return m;
}
void mutex_deinit_wrapper(struct u3v_mutex *m)
{
	kfree(m);
}
void mutex_lock_wrapper(struct u3v_mutex *m)
{
	mutex_lock(&m->mutex);
}
void mutex_unlock_wrapper(struct u3v_mutex *m)
{
	mutex_unlock(&m->mutex);
}
// Initialised at build time, so it exists before the first probe and belongs to no device. Open
// and release both receive this same mutex.
static struct u3v_mutex u3v_open_mutex = {.mutex = __MUTEX_INITIALIZER(u3v_open_mutex.mutex)};
struct u3v_mutex *u3v_open_mutex_wrapper(void)
{
	return &u3v_open_mutex;
}

struct u3v_list_head *list_head_allocate_wrapper(void)
{
	return kzalloc(sizeof(struct u3v_list_head), GFP_KERNEL);
}
void list_head_deallocate_wrapper(struct u3v_list_head *head)
{
	kfree(head);
}
void list_head_init_wrapper(struct u3v_list_head *head)
{
	INIT_LIST_HEAD(&head->head);
}
struct u3v_list_entry *list_entry_allocate_wrapper(void)
{
	return kzalloc(sizeof(struct u3v_list_entry), GFP_KERNEL);
}
void list_entry_deallocate_wrapper(struct u3v_list_entry *entry)
{
	kfree(entry);
}
void list_entry_init_wrapper(struct u3v_list_entry *entry)
{
	INIT_LIST_HEAD(&entry->node);
}
// The list wrappers take no lock, so callers must serialise access to a list themselves.
void list_add_tail_wrapper(struct u3v_list_entry *entry, struct u3v_list_head *head, void *owner)
{
	entry->owner = owner;
	list_add_tail(&entry->node, &head->head);
}
void list_del_wrapper(struct u3v_list_entry *entry)
{
	// The entry is left pointing at itself, so deleting it again does no harm and it can be added
	// again. Its memory stays with the caller.
	list_del_init(&entry->node);
}
int list_empty_wrapper(struct u3v_list_head *head)
{
	return list_empty(&head->head);
}
u32 list_length_wrapper(struct u3v_list_head *head)
{
	// This walks the whole list, so its cost grows with the length.
	return list_count_nodes(&head->head);
}
void *list_first_entry_wrapper(struct u3v_list_head *head)
{
	// The empty check is essential: on an empty list the "first entry" would be computed from the
	// head itself, and owner would be read from memory that is no entry.
	return list_empty(&head->head)
		       ? NULL
		       : list_first_entry(&head->head, struct u3v_list_entry, node)->owner;
}
void *list_last_entry_wrapper(struct u3v_list_head *head)
{
	return list_empty(&head->head)
		       ? NULL
		       : list_last_entry(&head->head, struct u3v_list_entry, node)->owner;
}
void *list_next_entry_wrapper(struct u3v_list_entry *entry, struct u3v_list_head *head)
{
	// The entry must still be linked in this list. For a list A, B the call on A returns B's owner
	// and the call on B returns NULL, which ends a walk.
	return list_is_last(&entry->node, &head->head) ? NULL : list_next_entry(entry, node)->owner;
}

struct u3v_workqueue *alloc_workqueue_wrapper(const char *name)
{
	// A max_active of 1 lets the queue run one work item at a time. The "%s" keeps a percent sign
	// in the name from being taken as a format.
	struct u3v_workqueue *wq = kzalloc(sizeof(*wq), GFP_KERNEL);

	if (wq)
		wq->wq = alloc_workqueue("%s", WQ_UNBOUND, 1, name);
	return wq;
}
void destroy_workqueue_wrapper(struct u3v_workqueue *wq)
{
	// destroy_workqueue finishes the queued work first, so the wrapper can be freed only after it
	// returns.
	destroy_workqueue(wq->wq);
	kfree(wq);
}
static void u3v_work_trampoline(struct work_struct *work)
{
	struct u3v_work *w = container_of(work, struct u3v_work, work);

	// w is not touched after this call, so the trampoline does not depend on the item outliving
	// its callback.
	w->fn(w);
}
struct u3v_work *allocate_work_wrapper(void *context)
{
	struct u3v_work *w = kzalloc(sizeof(*w), GFP_KERNEL);

	if (w)
		w->context = context;
	return w;
}
void deallocate_work_wrapper(struct u3v_work *work)
{
	kfree(work);
}
// Must run before the item is first queued, and not while it is pending, since INIT_WORK resets
// its state.
void init_work_wrapper(struct u3v_work *work, u3v_work_fn fn)
{
	work->fn = fn;
	INIT_WORK(&work->work, u3v_work_trampoline);
}
int queue_work_wrapper(struct u3v_workqueue *wq, struct u3v_work *work)
{
	// Returns 0 when the item is already pending: one item is never queued twice, so several
	// requests before it starts lead to a single run.
	return queue_work(wq->wq, &work->work);
}
void *get_work_context_wrapper(struct u3v_work *work)
{
	return work->context;
}
void flush_workqueue_wrapper(struct u3v_workqueue *wq)
{
	flush_workqueue(wq->wq);
}
// Waits for a running callback to end, so calling it from that same callback would deadlock. Once
// it returns, the item can be freed provided nobody queues it again.
void cancel_work_sync_wrapper(struct u3v_work *work)
{
	cancel_work_sync(&work->work);
}

struct u3v_thread *kthread_run_wrapper(int (*fn)(void *data), void *data, const char *name)
{
	struct task_struct *task = kthread_run(fn, data, "%s", name);

	// kthread_run reports failure as an error pointer; callers see NULL instead and lose the exact
	// code.
	return IS_ERR(task) ? NULL : (struct u3v_thread *)task;
}
int kthread_should_stop_wrapper(void)
{
	return kthread_should_stop();
}
// Asks the thread to stop and blocks until it has exited, returning what fn returned. fn must
// therefore check kthread_should_stop_wrapper, and the task must not have gone away by itself
// before.
int kthread_stop_wrapper(struct u3v_thread *thread)
{
	return kthread_stop((struct task_struct *)thread);
}

void msleep_wrapper(unsigned int ms)
{
	msleep(ms);
}
u64 ktime_get_ms_wrapper(void)
{
	// This clock is monotonic: it suits measuring intervals, is unaffected by changes of the wall
	// time, and is no date.
	return ktime_to_ms(ktime_get());
}
int signal_pending_wrapper(void)
{
	return signal_pending(current);
}

static struct device *u3v_dev(struct u3v_interface *intf)
{
	// Without the null test, taking the address of dev in a null interface would give a small
	// bogus pointer; the dev_* printers handle a plain NULL.
	return intf ? &((struct usb_interface *)intf)->dev : NULL;
}
void dev_dbg_wrapper(struct u3v_interface *intf, const char *text)
{
	dev_dbg(u3v_dev(intf), "%s\n", text);
}
void dev_dbg_argument_wrapper(struct u3v_interface *intf, const char *text, long number)
{
	dev_dbg(u3v_dev(intf), "%s %ld\n", text, number);
}

/* one rate limit per message text, as dev_warn_ratelimited keeps one per call
 * site; the texts are the logic's string literals */
#define U3V_RATELIMIT_SLOTS 32
// Slots are claimed from the front and never given back. Texts are compared by address, not by
// content; once all 32 are taken, each further text shares u3v_ratelimit_rest.
static struct {
	const char *text;
	struct ratelimit_state state;
} u3v_ratelimits[U3V_RATELIMIT_SLOTS];
static DEFINE_SPINLOCK(u3v_ratelimit_lock);
static DEFINE_RATELIMIT_STATE(u3v_ratelimit_rest, DRV_RATELIMIT_MS *HZ / 1000, DRV_RATELIMIT_BURST);

static struct ratelimit_state *u3v_ratelimit_of(const char *text)
{
	struct ratelimit_state *rs = &u3v_ratelimit_rest;
	unsigned long flags;
	int i;

	// The lock makes search and claim one step, so two callers with the same new text cannot take
	// two slots. Interrupts are disabled so that the lookup also works from interrupt context.
	spin_lock_irqsave(&u3v_ratelimit_lock, flags);
	for (i = 0; i < U3V_RATELIMIT_SLOTS; i++) {
		// Because slots fill in order, reaching a free one proves the text is in no later slot. It
		// is claimed here and the comparison below then matches at once.
		if (!u3v_ratelimits[i].text) {
			u3v_ratelimits[i].text = text;
			ratelimit_state_init(&u3v_ratelimits[i].state, DRV_RATELIMIT_MS * HZ / 1000,
					     DRV_RATELIMIT_BURST);
		}
		if (u3v_ratelimits[i].text == text) {
			rs = &u3v_ratelimits[i].state;
			break;
		}
	}
	spin_unlock_irqrestore(&u3v_ratelimit_lock, flags);
	return rs;
}
void dev_dbg_ratelimited_wrapper(struct u3v_interface *intf, const char *text)
{
	if (__ratelimit(u3v_ratelimit_of(text)))
		dev_dbg(u3v_dev(intf), "%s\n", text);
}
void dev_warn_ratelimited_wrapper(struct u3v_interface *intf, const char *text)
{
	if (__ratelimit(u3v_ratelimit_of(text)))
		dev_warn(u3v_dev(intf), "%s\n", text);
}
void dev_warn_ratelimited_argument_wrapper(struct u3v_interface *intf, const char *text,
					   long number)
{
	if (__ratelimit(u3v_ratelimit_of(text)))
		dev_warn(u3v_dev(intf), "%s %ld\n", text, number);
}

// Unlike the locks, queues and URBs above, these handles are the kernel's own objects under
// another type name: nothing is allocated for them, and the casts go both ways.
#define INTF(x) ((struct usb_interface *)(x))
#define UDEV(x) ((struct usb_device *)(x))
#define EP(x) ((struct usb_endpoint_descriptor *)(x))

struct u3v_usbdev *interface_to_usbdev_wrapper(struct u3v_interface *intf)
{
	return (struct u3v_usbdev *)interface_to_usbdev(INTF(intf));
}
int interface_protocol_wrapper(struct u3v_interface *intf)
{
	return INTF(intf)->cur_altsetting->desc.bInterfaceProtocol;
}
struct u3v_association *interface_association_wrapper(struct u3v_interface *intf)
{
	// NULL when the interface belongs to no association; check it before the two association
	// wrappers below, which read through the pointer.
	return (struct u3v_association *)INTF(intf)->intf_assoc;
}
int association_interface_count_wrapper(struct u3v_association *iad)
{
	return ((struct usb_interface_assoc_descriptor *)iad)->bInterfaceCount;
}
struct u3v_interface *association_first_interface_wrapper(struct u3v_association *iad,
							  struct u3v_usbdev *udev)
{
	// Looks up by interface number, not by array position, and gives NULL when the active
	// configuration has no such interface.
	return (struct u3v_interface *)usb_ifnum_to_if(
		UDEV(udev), ((struct usb_interface_assoc_descriptor *)iad)->bFirstInterface);
}
int interface_endpoint_count_wrapper(struct u3v_interface *intf)
{
	return INTF(intf)->cur_altsetting->desc.bNumEndpoints;
}
struct u3v_endpoint *interface_endpoint_wrapper(struct u3v_interface *intf, int index)
{
	// index is a position from 0 to interface_endpoint_count_wrapper minus 1, not an endpoint
	// address; the range is not checked here.
	return (struct u3v_endpoint *)&INTF(intf)->cur_altsetting->endpoint[index].desc;
}
int endpoint_is_bulk_wrapper(struct u3v_endpoint *ep)
{
	return usb_endpoint_xfer_bulk(EP(ep));
}
int endpoint_is_in_wrapper(struct u3v_endpoint *ep)
{
	return usb_endpoint_dir_in(EP(ep));
}
int endpoint_is_out_wrapper(struct u3v_endpoint *ep)
{
	return usb_endpoint_dir_out(EP(ep));
}
u8 get_endpoint_address(struct u3v_endpoint *ep)
{
	return EP(ep)->bEndpointAddress;
}
u16 get_endpoint_max_packet_size(struct u3v_endpoint *ep)
{
	return usb_endpoint_maxp(EP(ep));
}
unsigned int usb_sndbulkpipe_wrapper(struct u3v_usbdev *udev, u8 endpoint)
{
	return usb_sndbulkpipe(UDEV(udev), endpoint);
}
unsigned int usb_rcvbulkpipe_wrapper(struct u3v_usbdev *udev, u8 endpoint)
{
	return usb_rcvbulkpipe(UDEV(udev), endpoint);
}
void *usb_get_intfdata_wrapper(struct u3v_interface *intf)
{
	return usb_get_intfdata(INTF(intf));
}
void usb_set_intfdata_wrapper(struct u3v_interface *intf, void *data)
{
	usb_set_intfdata(INTF(intf), data);
}
// Tentative definition: claiming an interface needs the driver's address here, while its
// initialiser, further down, needs callbacks not yet defined.
static struct usb_driver u3v_usb_driver;
int usb_driver_claim_interface_wrapper(struct u3v_interface *intf, void *data)
{
	// Binds a further interface to this driver without a probe call for it, storing data as its
	// interface data. It fails with -EBUSY if a driver already holds the interface.
	return usb_driver_claim_interface(&u3v_usb_driver, INTF(intf), data);
}
int usb_register_dev_wrapper(struct u3v_interface *intf, void *class_driver)
{
	// The device node can be opened as soon as this succeeds, so everything open relies on must be
	// set up before.
	return usb_register_dev(INTF(intf), class_driver);
}
void usb_deregister_dev_wrapper(struct u3v_interface *intf, void *class_driver)
{
	usb_deregister_dev(INTF(intf), class_driver);
}
struct u3v_interface *usb_find_interface_wrapper(void *usb_driver, int minor)
{
	// NULL when no interface bound to this driver has the minor, for example after the device was
	// unplugged.
	return (struct u3v_interface *)usb_find_interface(usb_driver, minor);
}
int iminor_wrapper(struct u3v_inode *inode)
{
	return iminor((struct inode *)inode);
}
void *file_private_data_wrapper(struct u3v_file *file)
{
	return ((struct file *)file)->private_data;
}
void file_set_private_data_wrapper(struct u3v_file *file, void *data)
{
	((struct file *)file)->private_data = data;
}

/* vmalloc memory is no DMA address: its pages go as a scatter list; an
 * empty buffer has none */
static int u3v_vmalloc_sg(struct scatterlist *sg, int entries, void *buf, int len)
{
	int count = 0;

	if (len <= 0 || entries <= 0)
		return -EINVAL;
	sg_init_table(sg, entries);
	// One entry per page, because neighbouring vmalloc pages need not be neighbours in physical
	// memory. With 4 KiB pages, 5000 bytes from page offset 4000 become 96, 4096 and 808 bytes:
	// three entries.
	while (len > 0 && count < entries) {
		unsigned int offset = offset_in_page(buf);
		unsigned int part = min_t(unsigned int, len, PAGE_SIZE - offset);

		sg_set_page(&sg[count++], vmalloc_to_page(buf), part, offset);
		buf += part;
		len -= part;
	}
	// Bytes left over mean the list ran out of entries, so the buffer is refused rather than sent
	// short.
	if (len > 0)
		return -EINVAL;
	// sg_init_table marked the last slot of the full table as the end; a shorter buffer needs the
	// mark on its last used entry.
	sg_mark_end(&sg[count - 1]);
	return count;
}
/* a scatter-gather transfer has no time-out of its own: a timer cancels it;
 * its list has the entries of its own buffer's pages */
struct u3v_sg_transfer {
	struct usb_sg_request io;
	struct timer_list timer;
	struct scatterlist sg[];
};
// Cancelling makes usb_sg_wait return with status -ECONNRESET, which usb_bulk_msg_wrapper reports
// as a time-out.
static void u3v_sg_timeout(struct timer_list *timer)
{
	struct u3v_sg_transfer *t = from_timer(t, timer, timer);

	usb_sg_cancel(&t->io);
}
int usb_bulk_msg_wrapper(struct u3v_usbdev *udev, unsigned int pipe, void *buf, int len,
			 int *actual, unsigned int timeout_ms)
{
	struct u3v_sg_transfer *t;
	int entries, ret;

	// Ordinary memory takes the kernel's blocking call directly. In both branches a time-out of 0
	// means waiting without limit.
	if (!is_vmalloc_addr(buf))
		return usb_bulk_msg(UDEV(udev), pipe, buf, len, actual, timeout_ms);
	/* a blocking transfer into vmalloc memory: a scatter-gather request
	 * under the caller's time-out, its list as long as its pages */
	if (len <= 0 || len > U3V_MAX_SG_BYTES)
		return -EINVAL;
	// Counts the pages touched, not just len: offset 4000 plus 5000 bytes is 9000, which rounds up
	// to 3 pages of 4 KiB, the same number u3v_vmalloc_sg fills.
	entries = DIV_ROUND_UP(offset_in_page(buf) + (unsigned long)len, PAGE_SIZE);
	t = kzalloc(struct_size(t, sg, entries), GFP_KERNEL);
	if (!t)
		return -ENOMEM;
	entries = u3v_vmalloc_sg(t->sg, entries, buf, len);
	// If the list or the request cannot be built, nothing was started: the wait is skipped,
	// *actual stays unwritten and the error is returned.
	ret = entries < 0
		      ? entries
		      : usb_sg_init(&t->io, UDEV(udev), pipe, 0, t->sg, entries, len, GFP_KERNEL);
	if (ret == 0) {
		// The timer is set up even when it is not armed, so that del_timer_sync below has a valid
		// timer to work on.
		timer_setup(&t->timer, u3v_sg_timeout, 0);
		if (timeout_ms)
			mod_timer(&t->timer, jiffies + msecs_to_jiffies(timeout_ms));
		usb_sg_wait(&t->io);
		// Must come before kfree: it also waits for a callback already running, which would
		// otherwise use the freed request.
		del_timer_sync(&t->timer);
		// Only the timer cancels this request, so -ECONNRESET is turned into -ETIMEDOUT, the code
		// usb_bulk_msg uses.
		ret = t->io.status == -ECONNRESET ? -ETIMEDOUT : t->io.status;
		*actual = (int)t->io.bytes;
	}
	kfree(t);
	return ret;
}

// Hands the completion the wrapper instead of the raw URB, so it can use the urb_* accessors.
// Completions normally run in interrupt context and must not sleep.
static void u3v_urb_trampoline(struct urb *urb)
{
	struct u3v_urb *u = urb->context;

	u->complete(u);
}
struct u3v_urb *usb_alloc_urb_wrapper(void)
{
	struct u3v_urb *u = kzalloc(sizeof(*u), GFP_KERNEL);

	if (u) {
		// The 0 is the number of isochronous packets, which bulk transfers lack. If this fails the
		// wrapper is freed too, so callers get both objects or NULL.
		u->urb = usb_alloc_urb(0, GFP_KERNEL);
		if (!u->urb) {
			kfree(u);
			return NULL;
		}
	}
	return u;
}
// usb_free_urb only drops a reference, but the wrapper with its scatter list goes at once, so the
// transfer must have been killed or completed before.
void usb_free_urb_wrapper(struct u3v_urb *urb)
{
	usb_free_urb(urb->urb);
	kfree(urb);
}
void usb_fill_bulk_urb_wrapper(struct u3v_urb *urb, struct u3v_usbdev *udev, unsigned int pipe,
			       void *buf, int len, u3v_urb_complete_fn complete, void *context)
{
	// Filling returns nothing, so a failure is kept in fill_error and reported by
	// usb_submit_urb_wrapper. Each fill clears the error of the one before.
	int entries;

	urb->complete = complete;
	urb->context = context;
	urb->fill_error = 0;
	if (is_vmalloc_addr(buf) && len > 0) {
		// The buffer pointer is NULL because the scatter list describes the data; len still gives
		// the total.
		usb_fill_bulk_urb(urb->urb, UDEV(udev), pipe, NULL, len, u3v_urb_trampoline, urb);
		entries = u3v_vmalloc_sg(urb->sg, U3V_URB_SG, buf, len);
		/* a buffer longer than the scatter list holds: no list at all */
		urb->fill_error = entries < 0 ? entries : 0;
		urb->urb->num_sgs = entries < 0 ? 0 : entries;
		urb->urb->sg = entries < 0 ? NULL : urb->sg;
	} else {
		usb_fill_bulk_urb(urb->urb, UDEV(udev), pipe, buf, len, u3v_urb_trampoline, urb);
		// usb_fill_bulk_urb leaves the scatter fields alone, so a URB that last carried vmalloc
		// memory would keep its old list without this reset.
		urb->urb->num_sgs = 0;
		urb->urb->sg = NULL;
	}
}
int usb_submit_urb_wrapper(struct u3v_urb *urb)
{
	if (urb->fill_error)
		return urb->fill_error;
	// GFP_KERNEL may sleep, so a completion callback or a spinlock holder must not submit through
	// here.
	return usb_submit_urb(urb->urb, GFP_KERNEL);
}
void usb_kill_urb_wrapper(struct u3v_urb *urb)
{
	// Waits until the completion has finished, so it must not be called from that completion.
	// Poisoning waits likewise, but also makes later submissions fail until the URB is unpoisoned.
	usb_kill_urb(urb->urb);
}
void usb_poison_urb_wrapper(struct u3v_urb *urb)
{
	usb_poison_urb(urb->urb);
}
void usb_unpoison_urb_wrapper(struct u3v_urb *urb)
{
	usb_unpoison_urb(urb->urb);
}
void *urb_context_wrapper(struct u3v_urb *urb)
{
	// This is the caller's context from the fill, not urb->urb->context, which holds the wrapper.
	return urb->context;
}
int urb_status_wrapper(struct u3v_urb *urb)
{
	return urb->urb->status;
}
int urb_actual_length_wrapper(struct u3v_urb *urb)
{
	return urb->urb->actual_length;
}

int usb_get_device_descriptor_wrapper(struct u3v_usbdev *udev, u8 *buf, int size)
{
	// Returns the byte count or a negative error. buf is used for the transfer itself, so it must
	// be DMA-capable heap memory, not stack or vmalloc memory; the same holds for the
	// configuration descriptor.
	return usb_get_descriptor(UDEV(udev), USB_DT_DEVICE, 0, buf, size);
}
int usb_get_config_descriptor_wrapper(struct u3v_usbdev *udev, u8 *buf, int size)
{
	return usb_get_descriptor(UDEV(udev), USB_DT_CONFIG, 0, buf, size);
}
int usb_string_wrapper(struct u3v_usbdev *udev, int index, char *buf, int size)
{
	return usb_string(UDEV(udev), index, buf, size);
}
int usb_reset_device_wrapper(struct u3v_usbdev *udev)
{
	// The device lock must be held, see usb_lock_device_for_reset_wrapper. The reset calls the
	// driver's pre_reset and post_reset from inside, so the caller must not hold a lock those
	// take.
	return usb_reset_device(UDEV(udev));
}
int usb_lock_device_for_reset_wrapper(struct u3v_usbdev *udev, struct u3v_interface *intf)
{
	return usb_lock_device_for_reset(UDEV(udev), INTF(intf));
}
void usb_unlock_device_wrapper(struct u3v_usbdev *udev)
{
	usb_unlock_device(UDEV(udev));
}
struct u3v_usbdev *usb_get_dev_wrapper(struct u3v_usbdev *udev)
{
	return (struct u3v_usbdev *)usb_get_dev(UDEV(udev));
}
void usb_put_dev_wrapper(struct u3v_usbdev *udev)
{
	usb_put_dev(UDEV(udev));
}
int usb_endpoint_status_wrapper(struct u3v_usbdev *udev, u8 endpoint, u16 *status)
{
	return usb_get_status(UDEV(udev), USB_RECIP_ENDPOINT, USB_STATUS_TYPE_STANDARD, endpoint,
			      status);
}
int usb_set_halt_wrapper(struct u3v_usbdev *udev, unsigned int pipe)
{
	// The index names the endpoint with its direction bit: IN endpoint 1 becomes 0x81, OUT
	// endpoint 1 stays 0x01. usb_clear_halt_wrapper undoes the halt.
	return usb_control_msg(UDEV(udev), usb_sndctrlpipe(UDEV(udev), 0), USB_REQ_SET_FEATURE,
			       USB_RECIP_ENDPOINT, USB_ENDPOINT_HALT,
			       usb_pipeendpoint(pipe) | (usb_pipein(pipe) ? USB_DIR_IN : 0), NULL,
			       0, USB_CTRL_SET_TIMEOUT);
}
int usb_clear_halt_wrapper(struct u3v_usbdev *udev, unsigned int pipe)
{
	return usb_clear_halt(UDEV(udev), pipe);
}

u64 vm_mmap_wrapper(struct u3v_file *file, unsigned long len)
{
	// Runs the file's own mmap handler, so u3v_mmap is entered from here. Failure comes back as a
	// negative errno cast to u64, so testing for 0 does not catch it.
	return (u64)vm_mmap((struct file *)file, 0, len, PROT_READ | PROT_WRITE, MAP_SHARED, 0);
}
// The kernel calls this when a mapping is copied or split, as by fork, but not for the first mmap;
// close runs for each mapping that goes away.
static void u3v_vma_open(struct vm_area_struct *vma)
{
	u3v_vm_open((struct u3v_vm_area *)vma);
}
static void u3v_vma_close(struct vm_area_struct *vma)
{
	u3v_vm_close((struct u3v_vm_area *)vma);
}
static const struct vm_operations_struct u3v_vm_ops = {
	.open = u3v_vma_open,
	.close = u3v_vma_close,
};
int vm_munmap_wrapper(u64 addr, unsigned long len, const void *owner)
{
	struct mm_struct *mm = current->mm;
	struct vm_area_struct *vma;
	int own;

	mmap_read_lock(mm);
	vma = vma_lookup(mm, (unsigned long)addr);
	// vma_lookup accepts an address inside a mapping, hence the exact start and length tests. The
	// ops table marks the mapping as this driver's, and the private data ties it to one owner.
	// With 4 KiB pages, a len of 5000 matches a mapping of 8192 bytes.
	own = vma && vma->vm_ops == &u3v_vm_ops && vma->vm_private_data == owner &&
	      vma->vm_start == addr && vma->vm_end - vma->vm_start == PAGE_ALIGN(len);
	// The lock must be dropped first, because vm_munmap takes it for writing. Only the verdict is
	// kept, since vma may no longer be used after this.
	mmap_read_unlock(mm);
	return own ? vm_munmap((unsigned long)addr, len) : -ENOENT;
}
void vm_area_track_wrapper(struct u3v_vm_area *area, void *owner)
{
	struct vm_area_struct *vma = (struct vm_area_struct *)area;

	vma->vm_private_data = owner;
	vma->vm_ops = &u3v_vm_ops;
}
void *vm_area_owner_wrapper(struct u3v_vm_area *area)
{
	return ((struct vm_area_struct *)area)->vm_private_data;
}
/* as remap_vmalloc_range, for memory whose size the caller names */
int remap_vmalloc_range_wrapper(struct u3v_vm_area *area, void *kbuf, unsigned long size)
{
	struct vm_area_struct *vma = (struct vm_area_struct *)area;
	unsigned long length = vma->vm_end - vma->vm_start;
	unsigned long offset;
	int ret;

	// The mapping may be shorter than the buffer but not longer than its last whole page: size
	// 5000 allows up to 8192 bytes with 4 KiB pages.
	if (!PAGE_ALIGNED(kbuf) || length > PAGE_ALIGN(size))
		return -EINVAL;
	for (offset = 0; offset < length; offset += PAGE_SIZE) {
		// Each insertion takes a reference on the page, so the page stays until it is unmapped. On
		// an error the pages inserted so far are removed by the kernel when mmap fails.
		ret = vm_insert_page(vma, vma->vm_start + offset,
				     vmalloc_to_page((u8 *)kbuf + offset));
		if (ret)
			return ret;
	}
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
	// VM_DONTEXPAND stops mremap from growing the mapping past the checked length; VM_DONTDUMP
	// keeps the buffer out of core dumps. Kernels from 6.3 on allow flag changes only through the
	// helper.
	vm_flags_set(vma, VM_DONTEXPAND | VM_DONTDUMP);
#else
	vma->vm_flags |= VM_DONTEXPAND | VM_DONTDUMP;
#endif
	return 0;
}
unsigned long vm_area_length_wrapper(struct u3v_vm_area *area)
{
	struct vm_area_struct *vma = (struct vm_area_struct *)area;

	return vma->vm_end - vma->vm_start;
}
unsigned long vm_area_pgoff_wrapper(struct u3v_vm_area *area)
{
	return ((struct vm_area_struct *)area)->vm_pgoff;
}

static struct usb_driver u3v_usb_driver;

static int u3v_fop_open(struct inode *inode, struct file *file)
{
	return u3v_open((struct u3v_inode *)inode, (struct u3v_file *)file, &u3v_open_mutex,
			&u3v_usb_driver);
}
static int u3v_fop_release(struct inode *inode, struct file *file)
{
	return u3v_release((struct u3v_inode *)inode, (struct u3v_file *)file, &u3v_open_mutex);
}
/* the logic knows its requests by their whole codes */
static long u3v_fop_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	return u3v_ioctl((struct u3v_file *)file, cmd, arg);
}
static int u3v_fop_mmap(struct file *file, struct vm_area_struct *vma)
{
	return u3v_mmap((struct u3v_file *)file, (struct u3v_vm_area *)vma);
}
static const struct file_operations u3v_fops = {
	.owner = THIS_MODULE,
	.open = u3v_fop_open,
	.release = u3v_fop_release,
	.unlocked_ioctl = u3v_fop_ioctl,
	/* every record has one layout for 32-bit and 64-bit callers (packed,
	 * fixed widths): a 32-bit caller's request differs only in its pointer */
	.compat_ioctl = compat_ptr_ioctl,
	.mmap = u3v_fop_mmap,
};
static struct usb_class_driver u3v_class = {
	.name = "u3v%d",
	.fops = &u3v_fops,
};

/* the USB driver names pre_reset and post_reset, so a port reset quiesces
 * the interfaces instead of unbinding them */
static int u3v_usb_probe(struct usb_interface *intf, const struct usb_device_id *id)
{
	// The class goes along so that the logic can register the device node; disconnect receives the
	// same one to remove it.
	return u3v_probe((struct u3v_interface *)intf, id, &u3v_class);
}
static void u3v_usb_disconnect(struct usb_interface *intf)
{
	u3v_disconnect((struct u3v_interface *)intf, &u3v_class);
}
static int u3v_usb_pre_reset(struct usb_interface *intf)
{
	// A nonzero result, here or from post_reset, makes the USB core unbind the interface after
	// all.
	return u3v_pre_reset((struct u3v_interface *)intf);
}
static int u3v_usb_post_reset(struct usb_interface *intf)
{
	return u3v_post_reset((struct u3v_interface *)intf);
}
static struct usb_driver u3v_usb_driver = {
	.name = "usbcamdrv",
	.probe = u3v_usb_probe,
	.disconnect = u3v_usb_disconnect,
	.pre_reset = u3v_usb_pre_reset,
	.post_reset = u3v_usb_post_reset,
};

static int __init usbcamdrv_check_init(void)
{
	return 0;
}

static void __exit usbcamdrv_check_exit(void)
{
}

module_init(usbcamdrv_check_init);
module_exit(usbcamdrv_check_exit);
MODULE_LICENSE("GPL");
