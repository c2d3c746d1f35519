// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the GigE filter driver's kernel-facing layer in the compile
 * check: every service of netcamdrv_layer.h on kernel primitives, the
 * layer-owned globals and a module entry. It is never loaded; the point is
 * that the driver objects link against kernel code and nothing else.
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

#include "netcamdrv_layer.h"

u64 g_packetsAllDevicesTotal_PtReceive;
u64 g_packetsAllDevicesTotal_PtReceivePkt;
u32 g_isDeviceUsed;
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
void WaitForDeviceReady(u32 ms)
{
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

int DoPacketResend(struct GigEDevice *camera, struct MissingPacketEntry *entry, u32 repeat)
{
	return 0;
}

int DoAddToStoredPacketsBuffer(void *pkt, struct GigEDevice *camera, u32 udpoff, u32 len,
			       const u32 hdr[2])
{
	return 0;
}

/* The request mutex of the contract: every handler runs under it. */
static DEFINE_MUTEX(netcamdrv_request_mutex);

long netcamdrv_check_get_image_info(u32 ip, void __user *record);
long netcamdrv_check_get_image_info(u32 ip, void __user *record)
{
	int ret;

	if (mutex_lock_interruptible(&netcamdrv_request_mutex))
		return -ERESTARTSYS;
	ret = GigEGetImageInfo(NULL, ip, record);
	mutex_unlock(&netcamdrv_request_mutex);
	if (ret < 0)
		return ret;
	return ret ? 0 : -EINVAL;
}

static int __init ovra_check_init(void)
{
	return 0;
}

static void __exit ovra_check_exit(void)
{
}

module_init(ovra_check_init);
module_exit(ovra_check_exit);
MODULE_LICENSE("GPL");
