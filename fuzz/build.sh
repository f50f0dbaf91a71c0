#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang into build/fuzz/ (or the directory given as $1).
#   fuzz/build.sh && build/fuzz/frame_reader_fuzz -max_total_time=180 build/fuzz/corpus
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/fuzz}"
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer \
  -I"$root/src" "$root/fuzz/frame_reader_fuzz.cpp" "$root/src/net/frame.cpp" -o "$out/frame_reader_fuzz"
# Seeds: an empty frame, a small frame in 1-byte reads, two frames back to back, a bad length.
python3 - "$out/corpus" <<'PY'
import struct, sys, os
d = sys.argv[1]
def frame(i, t, c): return struct.pack('<iiq', 12 + len(c), i, t) + c
seeds = {
    'empty': b'\x00' + frame(7, 1, b''),
    'bytewise': b'\x01' + frame(5800002, 2, b'hello'),
    'two': b'\x00' + frame(1, 3, b'a' * 40) + frame(2, 4, b'b'),
    'badlen': b'\x03' + struct.pack('<i', 11) + b'\x00' * 12,
    'reset': b'\x82' + frame(9, 9, b'x' * 20),
}
for name, data in seeds.items():
    with open(os.path.join(d, 'seed-' + name), 'wb') as f: f.write(data)
PY
echo "$out/frame_reader_fuzz"
