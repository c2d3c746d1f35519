#!/bin/sh
# check_schema.sh SCHEMA DESCRIPTION: validates the description against the
# GenICam schema of the shared folder ($OVRA_SHARED_DIR when set, else the
# path given). A checkout without the shared folder beside it has no schema:
# the test is then skipped (exit 77) and says why.
schema="$1"
description="$2"
if [ -n "${OVRA_SHARED_DIR:-}" ]; then
  schema="$OVRA_SHARED_DIR/genicam-schema/$(basename "$schema")"
fi
if [ ! -f "$schema" ]; then
  echo "skipped: no GenICam schema at $schema (a checkout without the shared folder beside it)"
  exit 77
fi
if ! command -v xmllint >/dev/null; then
  echo "skipped: xmllint not installed (package libxml2-utils)"
  exit 77
fi
exec xmllint --noout --nonet --schema "$schema" "$description"
