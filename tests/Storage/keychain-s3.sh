#!/bin/sh
# The S3 secrets of two servers in a real Secret Service: stored, replaced in place, read back and
# removed, each server on its own item. Exit 77: the daemon could not be started.
set -u
root=$1
probe=$2
. "$(dirname "$0")/keychain-common.sh"
private_home
start_unlocked_keyring
a=0F5B6C6A-1111-4B7E-9C1D-2D3E4F506172
b=9A8B7C6D-2222-4E5F-8A9B-0C1D2E3F4051
"$probe" s3 get "$a"
"$probe" s3 set "$a" first
"$probe" s3 set "$a" second
"$probe" s3 set "$b" other
"$probe" s3 get "$a"
"$probe" s3 remove "$a"
"$probe" s3 get "$a"
"$probe" s3 remove "$a"
"$probe" s3 get "$b"
"$probe" s3 count "$b"
