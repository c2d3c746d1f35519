#!/bin/sh
# check_schemas.sh SCHEMA_FOLDER PATH...: validates every description a PATH
# names (a file, or every *.xml below a folder, such as the one the SDK
# installs whole, so a new file is checked without a list to extend) against
# the GenICam schema whose namespace it declares. $OVRA_SHARED_DIR, when set,
# names the shared folder that holds the schemas. Without the schemas or
# xmllint the test is skipped (exit 77) and says why.
schemas="$1"
shift
if [ -n "${OVRA_SHARED_DIR:-}" ]; then
  schemas="$OVRA_SHARED_DIR/genicam-schema"
fi
if [ ! -d "$schemas" ]; then
  echo "skipped: no GenICam schemas at $schemas (a checkout without the shared folder beside it)"
  exit 77
fi
if ! command -v xmllint >/dev/null; then
  echo "skipped: xmllint not installed (package libxml2-utils)"
  exit 77
fi
files=$(find "$@" -name '*.xml' | sort)
if [ -z "$files" ]; then
  echo "no descriptions in $*"
  exit 1
fi
status=0
for file in $files; do
  version=$(grep -o 'http://www.genicam.org/GenApi/Version_1_[0-9]*' "$file" | head -n 1 | sed 's/.*Version_//')
  schema="$schemas/GenApiSchema_Version_$version.xsd"
  if [ -z "$version" ] || [ ! -f "$schema" ]; then
    echo "$file: declares no GenICam schema namespace we have (${version:-none})"
    status=1
  elif ! xmllint --noout --nonet --schema "$schema" "$file"; then
    status=1
  fi
done
exit $status
