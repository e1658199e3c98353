#!/bin/sh
# The desktop entry and the AppStream metainfo as the validators of the
# Debian release at hand see them: desktop-file-validate must say nothing
# at all (not even a hint), and appstreamcli nothing but the findings
# accepted below, each for a reason that is the project's, not a slip.
#   tools/check-metadata.sh DESKTOP-FILE METAINFO-FILE
#
# Accepted:
# - url-homepage-missing (AppStream 1.0, Debian 13): Quendrik has no web
#   page, and an address made up to quieten the validator would send users
#   nowhere.
# - unknown-tag developer (AppStream 0.16, Debian 12): <developer> is the
#   tag that AppStream 1.0 asks for in place of <developer_name>; the older
#   validator does not know it yet and reads the rest.
set -u
desktop=$1 metainfo=$2
status=0

said=$(desktop-file-validate "$desktop" 2>&1)
if [ -n "$said" ]; then
  echo "$said"
  echo "FAIL: desktop-file-validate has something to say about $desktop" >&2
  status=1
fi

report=$(appstreamcli validate --no-net "$metainfo" 2>&1)
findings=$(printf '%s\n' "$report" | grep -E '^[EWI]: ')
left=$(printf '%s\n' "$findings" | grep -v -E ': url-homepage-missing$|: unknown-tag developer$' | grep .)
printf '%s\n' "$report"
if [ -n "$left" ]; then
  echo "FAIL: appstreamcli finds more in $metainfo than the findings accepted:" >&2
  printf '%s\n' "$left" >&2
  status=1
fi
exit $status
