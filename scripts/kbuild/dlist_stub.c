// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the kernel-facing layer in the compile check: the list
 * module's allocator hooks and a module entry, nothing more.
 */
#include <linux/module.h>
#include <linux/slab.h>

void *netcamdrv_zalloc(size_t size);
void netcamdrv_free(void *ptr);

void *netcamdrv_zalloc(size_t size)
{
	return kzalloc(size, GFP_ATOMIC);
}

void netcamdrv_free(void *ptr)
{
	kfree(ptr);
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
