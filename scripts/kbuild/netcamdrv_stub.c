// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the GigE filter driver's kernel-facing layer in the compile
 * check: every service of netcamdrv_layer.h on kernel primitives, the
 * layer-owned globals, the device node, the packet hook (netfilter, softirq)
 * and the resend timer (softirq), and a module entry. It is never loaded;
 * the point is that the driver objects, the stream path that runs in
 * softirq included, link against kernel code and nothing else.
 */
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/vmalloc.h>
#include <linux/skbuff.h>
#include <linux/spinlock.h>
#include <linux/delay.h>
#include <linux/uaccess.h>
#include <linux/string.h>
#include <linux/sched.h>
#include <linux/mm_types.h>
#include <linux/mm.h>
#include <linux/sched/mm.h>
#include <linux/mutex.h>
#include <linux/jiffies.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/compat.h>
#include <linux/ioctl.h>
#include <linux/capability.h>
#include <linux/timer.h>
#include <linux/ip.h>
#include <linux/udp.h>
#include <linux/netfilter.h>
#include <linux/netfilter_ipv4.h>
#include <net/ip.h>
#include <net/net_namespace.h>

#include "netcamdrv_layer.h"

u64 g_packetsAllDevicesTotal_PtReceive;
u64 g_packetsAllDevicesTotal_PtReceivePkt;
u32 g_enablePacketResendTimer;
u32 g_bResendFree;
u32 g_bTimerFree;

static DEFINE_SPINLOCK(netcamdrv_lock);

void *GigeMallocK(unsigned long size)
{
	return kmalloc(size, GFP_ATOMIC);
}
void GigeFreeK(void *block)
{
	kfree(block);
}

void *GigeKvzalloc(unsigned long size)
{
	might_sleep();
	return kvzalloc(size, GFP_KERNEL);
}

void GigeKvfree(void *block)
{
	might_sleep();
	kvfree(block);
}

void *GigeVmalloc(unsigned long size)
{
	return vmalloc_user(size);
}
void GigeVfree(void *block, unsigned long size)
{
	vfree(block);
}

void *GigeCurrentMm(void)
{
	return in_task() ? current->mm : NULL;
}

unsigned long GigeMmapDo(void *ctx, unsigned long addr, unsigned long len, unsigned long pgoff,
			 void *kaddr)
{
	return 0;
}

void GigeMunmap(unsigned long uaddr, unsigned long len)
{
}

void *GigeVmapDo(void __user *uaddr, unsigned long len, unsigned long *pageoff)
{
	*pageoff = 0;
	return NULL;
}

void GigeVunmap(void *kaddr)
{
}

int GigeCallerMayTune(void)
{
	return capable(CAP_NET_ADMIN) ? 1 : 0;
}

int GigePinCharge(void *mm, unsigned long len)
{
	struct mm_struct *owner = mm;
	int ret = account_locked_vm(owner, PAGE_ALIGN(len) >> PAGE_SHIFT, true);

	if (ret)
		return ret;
	mmgrab(owner);
	return 0;
}

void GigePinUncharge(void *mm, unsigned long len)
{
	struct mm_struct *owner = mm;

	account_locked_vm(owner, PAGE_ALIGN(len) >> PAGE_SHIFT, false);
	mmdrop(owner);
}

unsigned long GigeCopyToUser(void __user *uaddr, const void *src, unsigned long len)
{
	return copy_to_user(uaddr, src, len);
}

void GigeMemoryCopy(void *dst, const void *src, unsigned long len)
{
	memcpy(dst, src, len);
}
void GigeMemoryMove(void *dst, const void *src, unsigned long len)
{
	memmove(dst, src, len);
}
void GigeMemorySet(void *dst, int byte, unsigned long len)
{
	memset(dst, byte, len);
}

void *GigeGetSkbData(void *pkt)
{
	return ((struct sk_buff *)pkt)->data;
}
u32 GigeTailToData(void *pkt)
{
	return skb_headlen((struct sk_buff *)pkt);
}
u64 GigeTimestamp(void *pkt)
{
	return ktime_to_ns(((struct sk_buff *)pkt)->tstamp);
}
void GigeKfreeSkb(void *pkt)
{
	kfree_skb((struct sk_buff *)pkt);
}

void GigeSpinLock(void) __acquires(GigeDriverLock)
{
	spin_lock_bh(&netcamdrv_lock);
}

void GigeSpinUnlock(void) __releases(GigeDriverLock)
{
	spin_unlock_bh(&netcamdrv_lock);
}
void Udelay(u32 us)
{
	udelay(us);
}
u64 GigeMilliseconds(void)
{
	return jiffies64_to_msecs(get_jiffies_64());
}

void GigeDebug(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
}

/* This stand-in sends no PACKETRESEND and keeps no packet for later: the
 * logic takes both refusals (the request counts as not sent, the packet as
 * not stored), and the hook frees every packet it took. */
int DoPacketResend(struct GigEDevice *camera, struct MissingPacketEntry *entry, u32 repeat)
{
	return 0;
}

int DoAddToStoredPacketsBuffer(void *pkt, struct GigEDevice *camera, u32 udpoff, u32 len,
			       const u32 hdr[2])
{
	return 0;
}

/* The stream path, in softirq: an IPv4 UDP datagram to the stream port of a
 * registered camera's opener is the driver's (the hook steals it); every
 * other packet passes. The driver sees the datagram with its UDP header at
 * offset 0 of the packet data. */
static unsigned int netcamdrv_hook(void *priv, struct sk_buff *skb,
				   const struct nf_hook_state *state)
{
	const struct iphdr *ip;
	const struct udphdr *udp;
	struct GigEDevice *camera;
	int streamPort = 0;
	u32 offset, len;

	if (skb_linearize(skb))
		return NF_ACCEPT;
	ip = ip_hdr(skb);
	offset = ip_hdrlen(skb);
	if (ip->protocol != IPPROTO_UDP || ip_is_fragment(ip) ||
	    skb_headlen(skb) < offset + sizeof(*udp))
		return NF_ACCEPT;
	udp = (const struct udphdr *)(skb->data + offset);
	len = skb_headlen(skb) - offset;
	GigeSpinLock();
	g_packetsAllDevicesTotal_PtReceive++;
	camera = GigEStreamDevice(ntohl(ip->saddr), ntohs(udp->dest), &streamPort);
	if (!streamPort || len > 0xFFFF) {
		GigeSpinUnlock();
		return NF_ACCEPT;
	}
	g_packetsAllDevicesTotal_PtReceivePkt++;
	WRITE_ONCE(g_packetsAllDevicesTotal, READ_ONCE(g_packetsAllDevicesTotal) + 1);
	skb_pull(skb, offset);
	if (!camera)
		WRITE_ONCE(g_packetsUnknownDeviceTotal, READ_ONCE(g_packetsUnknownDeviceTotal) + 1);
	else if (READ_ONCE(g_enablePacketResend) != 1 ||
		 DoPacketResendLogic(camera, skb, 0, len) == 1)
		ProcessGVSPMessage(camera, skb, 8);
	GigeSpinUnlock();
	kfree_skb(skb);
	return NF_STOLEN;
}

static struct nf_hook_ops netcamdrv_hook_ops = {
	.hook = netcamdrv_hook,
	.pf = NFPROTO_IPV4,
	.hooknum = NF_INET_PRE_ROUTING,
	.priority = NF_IP_PRI_FIRST,
};

/* The resend timer, in softirq: one tick every 2 ms. */
#define NETCAMDRV_TICK_MS 2
static struct timer_list netcamdrv_timer;
/* set before the timer is stopped: a tick then arms no next one */
static bool netcamdrv_stopping;

static void netcamdrv_tick(struct timer_list *timer)
{
	GigeSpinLock();
	DoTimerCallbackWorkFunction(0);
	GigeSpinUnlock();
	if (!READ_ONCE(netcamdrv_stopping))
		mod_timer(timer, jiffies + msecs_to_jiffies(NETCAMDRV_TICK_MS));
}

/* Each open file is a GigEFile of the driver's: the cameras it registers are
 * its own, and go when it is released. Its request mutex is the contract's:
 * the file's handlers run one at a time, other files' alongside. */
struct netcamdrv_file {
	struct GigEFile gige;
	struct mutex requests;
};

static int netcamdrv_open(struct inode *inode, struct file *filp)
{
	struct netcamdrv_file *file = kzalloc(sizeof(*file), GFP_KERNEL);

	if (!file)
		return -ENOMEM;
	mutex_init(&file->requests);
	GigEOpenFile(&file->gige);
	filp->private_data = file;
	return 0;
}

static int netcamdrv_release(struct inode *inode, struct file *filp)
{
	struct netcamdrv_file *file = filp->private_data;

	mutex_lock(&file->requests);
	GigEReleaseFile(&file->gige);
	mutex_unlock(&file->requests);
	mutex_destroy(&file->requests);
	kfree(file);
	return 0;
}

/* A request's record, as the caller sent it; answers are written back. */
union netcamdrv_record {
	u32 w[8];
	u8 b[32];
};

/* The caller address of requests 2 and 18: the u64 at byte 8 of the 16-byte
 * form, or the u32 there of the 12-byte one (a 32-bit process's pointer). */
static void __user *netcamdrv_caller_address(const union netcamdrv_record *rec, bool wide,
					     bool compat)
{
	if (wide)
		return u64_to_user_ptr((u64)rec->w[2] | (u64)rec->w[3] << 32);
	return compat ? compat_ptr(rec->w[2]) : (void __user *)(unsigned long)rec->w[2];
}

/* The handler of one request: > 0 success, 0 failure, < 0 an error. */
static long netcamdrv_handle(struct GigEFile *file, unsigned int cmd, union netcamdrv_record *rec,
			     bool compat)
{
	bool wide = _IOC_SIZE(cmd) == 16;
	u64 value = 0;
	u32 count = 0;
	int ret;

	switch (_IOC_NR(cmd)) {
	case 0:
		return GigEInitDevice(file, rec->w[0], rec->w[1], rec->w[2]);
	case 1:
		return GigEExitDevice(file, rec->w[0]);
	case 2:
		return GigEGetImageInfo(file, NULL, rec->w[1],
					netcamdrv_caller_address(rec, wide, compat));
	case 3:
		return GigEPopImage(file, rec->w[0], rec->w[1]);
	case 4:
		return GigEClearImageBuffer(file, rec->w[0]);
	case 5:
		ret = GigEIsBufferEmpty(file, rec->w[1]);
		if (ret >= 0)
			rec->b[8] = ret ? 1 : 0;
		return ret < 0 ? ret : 1;
	case 6:
		ret = GigEIsBufferFull(file, rec->w[1]);
		if (ret >= 0)
			rec->b[9] = ret ? 1 : 0;
		return ret < 0 ? ret : 1;
	case 7:
		GigESetPort(file, rec->w[0]);
		return 1;
	case 8:
		ret = GigEGetPendingImagesCount(file, rec->w[1], &count);
		if (ret > 0)
			rec->w[0] = count;
		return ret;
	case 9:
		return GigESetApiParameters(rec->w[0], rec->w[1]);
	case 10:
		value = GigEGetApiParameters(rec->w[0]);
		memcpy(&rec->b[8], &value, sizeof(value));
		return 1;
	case 11:
		ret = GigEGetDeviceStatistics(file, rec->w[0], rec->w[1], &value);
		if (ret > 0)
			memcpy(&rec->b[8], &value, sizeof(value));
		return ret;
	case 12:
		return GigESetDeviceParameters(file, rec->w[0], rec->w[1], rec->w[2]);
	case 13:
		strscpy((char *)rec->b, "3.1.0.0", 8);
		return 1;
	case 14:
		return GigEDeviceInitParams(file, rec->w[0]);
	case 15:
		return GigEResetImageQueue(file, rec->w[0]);
	case 16:
		return GigEInitImageQueue(file, rec->w[0], rec->w[1], rec->w[2]);
	case 17:
		return GigEHoldImage(file, rec->w[0], rec->w[1]);
	case 18:
		return GigEAddToUserImageQueue(
			file, rec->w[0], netcamdrv_caller_address(rec, wide, compat), rec->w[1]);
	case 19:
		return GigEAllocateBuffers(file, rec->w[0], rec->w[1]);
	default:
		return 0;
	}
}

/* The request codes a caller of this kind may send: a 32-bit process has
 * only the 12-byte forms of the address-carrying requests 2 and 18. */
static bool netcamdrv_known(unsigned int cmd, bool compat)
{
	switch (cmd) {
	case OVRA_GEV_GET_IMAGE_INFO_64:
	case OVRA_GEV_ADD_USER_BUFFER_64:
		return !compat;
	case OVRA_GEV_INIT_DEVICE:
	case OVRA_GEV_EXIT_DEVICE:
	case OVRA_GEV_GET_IMAGE_INFO_32:
	case OVRA_GEV_POP_IMAGE:
	case OVRA_GEV_CLEAR_IMAGE_BUFFER:
	case OVRA_GEV_IS_BUFFER_EMPTY:
	case OVRA_GEV_IS_BUFFER_FULL:
	case OVRA_GEV_SET_PORT:
	case OVRA_GEV_GET_PENDING_COUNT:
	case OVRA_GEV_SET_API_PARAMETER:
	case OVRA_GEV_GET_API_PARAMETER:
	case OVRA_GEV_GET_DEVICE_STATISTIC:
	case OVRA_GEV_SET_DEVICE_PARAMETER:
	case OVRA_GEV_GET_DRIVER_VERSION:
	case OVRA_GEV_INIT_DEVICE_PARAMS:
	case OVRA_GEV_RESET_IMAGE_QUEUE:
	case OVRA_GEV_INIT_IMAGE_QUEUE:
	case OVRA_GEV_HOLD_IMAGE:
	case OVRA_GEV_ADD_USER_BUFFER_32:
	case OVRA_GEV_ALLOCATE_BUFFERS:
		return true;
	default:
		return false;
	}
}

static long netcamdrv_dispatch(struct file *filp, unsigned int cmd, void __user *arg, bool compat)
{
	unsigned int size = _IOC_SIZE(cmd);
	struct netcamdrv_file *file = filp->private_data;
	union netcamdrv_record rec = {};
	long ret;

	if (!netcamdrv_known(cmd, compat) || size > sizeof(rec))
		return -ENOTTY;
	if ((_IOC_DIR(cmd) & _IOC_WRITE) && copy_from_user(&rec, arg, size))
		return -EFAULT;
	if (mutex_lock_interruptible(&file->requests))
		return -ERESTARTSYS;
	ret = netcamdrv_handle(&file->gige, cmd, &rec, compat);
	mutex_unlock(&file->requests);
	if (ret <= 0)
		return ret < 0 ? ret : -EINVAL;
	if ((_IOC_DIR(cmd) & _IOC_READ) && copy_to_user(arg, &rec, size))
		return -EFAULT;
	return 0;
}

static long netcamdrv_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	return netcamdrv_dispatch(filp, cmd, (void __user *)arg, false);
}

#ifdef CONFIG_COMPAT
/* A 32-bit process on a 64-bit kernel: its pointers widened by compat_ptr,
 * its address-carrying requests in their 12-byte forms. */
static long netcamdrv_compat_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	return netcamdrv_dispatch(filp, cmd, compat_ptr(arg), true);
}
#endif

static const struct file_operations netcamdrv_fops = {
	.owner = THIS_MODULE,
	.open = netcamdrv_open,
	.release = netcamdrv_release,
	.unlocked_ioctl = netcamdrv_ioctl,
#ifdef CONFIG_COMPAT
	.compat_ioctl = netcamdrv_compat_ioctl,
#endif
};

static struct miscdevice netcamdrv_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "netcamdrv",
	.fops = &netcamdrv_fops,
};

static int __init ovra_check_init(void)
{
	int ret = misc_register(&netcamdrv_misc);

	if (ret)
		return ret;
	ret = nf_register_net_hook(&init_net, &netcamdrv_hook_ops);
	if (ret) {
		misc_deregister(&netcamdrv_misc);
		return ret;
	}
	timer_setup(&netcamdrv_timer, netcamdrv_tick, 0);
	mod_timer(&netcamdrv_timer, jiffies + msecs_to_jiffies(NETCAMDRV_TICK_MS));
	return 0;
}

static void __exit ovra_check_exit(void)
{
	WRITE_ONCE(netcamdrv_stopping, true);
	del_timer_sync(&netcamdrv_timer);
	nf_unregister_net_hook(&init_net, &netcamdrv_hook_ops);
	misc_deregister(&netcamdrv_misc);
}

module_init(ovra_check_init);
module_exit(ovra_check_exit);
MODULE_LICENSE("GPL");
