#!/bin/sh
# Runs one shard of a test program: run_shard.sh PROGRAM INDEX COUNT [ARGS...]. Each shard writes
# its own report where the caller asked for a folder of reports (GTEST_OUTPUT=xml:folder/).
prog="$1"
index="$2"
count="$3"
shift 3
export GTEST_SHARD_INDEX="$index" GTEST_TOTAL_SHARDS="$count"
case "${GTEST_OUTPUT:-}" in
  xml:*/) export GTEST_OUTPUT="${GTEST_OUTPUT}$(basename "$prog")_${index}.xml" ;;
esac
exec "$prog" "$@"
