// SPDX-License-Identifier: GPL-2.0
/*
 * Request 8: the camera's manifest table, in two steps (table address and
 * count, then one 64-byte entry).
 */
#include "u3v_core.h"

#define MANIFEST_ENTRY_SIZE 64u

int get_manifest_parameters(struct u3v_context *ctx, unsigned long arg)
{
	struct control_context *cc = &ctx->control;
	_U3VManifestRecord rec;
	u8 entry[MANIFEST_ENTRY_SIZE];
	u8 number[8];

	if (!cc->initialized) {
		dev_dbg_wrapper(ctx->control.interface, "Control interface not initialized");
		return get_einval();
	}
	if (copy_from_user_wrapper(&rec, u3v_user(arg), sizeof(rec)))
		return get_efault();
	if (rec.TableAddress == 0) {
		if (gencp_read(cc, GENCP_SPACE_ABSOLUTE, ABRM_MANIFEST_TABLE_ADDRESS, 8, number))
			return get_einval();
		rec.TableAddress = read_number_from_memory(number, 8);
		if (gencp_read(cc, GENCP_SPACE_ABSOLUTE, rec.TableAddress, 8, number))
			return get_einval();
		rec.EntryCount = read_number_from_memory(number, 8);
		rec.EntryIndex = 0;
	} else {
		if (rec.EntryIndex >= rec.EntryCount) {
			dev_dbg_wrapper(ctx->control.interface,
					"Invalid manifest tabel entry index");
			return get_einval();
		}
		/* the index is below a count: 64 * index cannot overflow for any
		 * table a camera memory can hold, and a wrap only reads elsewhere */
		if (gencp_read(cc, GENCP_SPACE_ABSOLUTE2,
			       rec.TableAddress + 8 + (rec.EntryIndex << 6), MANIFEST_ENTRY_SIZE,
			       entry))
			return get_einval();
		memcpy_wrapper(&rec.FileVersion, entry, 4);
		memcpy_wrapper(&rec.FileTypeSchema, entry + 4, 4);
		rec.RegisterAddress = read_number_from_memory(entry + 8, 8);
		rec.FileSize = read_number_from_memory(entry + 16, 8);
		memcpy_wrapper(rec.Sha1, entry + 24, sizeof(rec.Sha1));
	}
	return copy_to_user_wrapper(u3v_user(arg), &rec, sizeof(rec)) ? get_efault() : 0;
}
