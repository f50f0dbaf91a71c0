#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang into build/fuzz/ (or the directory given as $1), each
# with a seed corpus in <dir>/corpus/<target>/:
#   fuzz/build.sh && build/fuzz/bin/catalog_fuzz -max_total_time=180 build/fuzz/corpus/catalog_fuzz
# The targets: frame_reader_fuzz (game-server frames), catalog_fuzz (catalog.json), template_fuzz (object
# templates, parsed and instantiated), json_decode_fuzz ("rapidjson" decode), pb_decode_fuzz ("pb" decode
# against the module tests' proto3 and proto2 fixtures), pb_bytes_fuzz (pb.slice and pb.buffer formats).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/fuzz}"
targets="frame_reader_fuzz catalog_fuzz template_fuzz json_decode_fuzz pb_decode_fuzz pb_bytes_fuzz"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRH_SANITIZE=fuzzer -DRH_TESTS=OFF -DRH_BENCH=OFF >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}" --target $targets
for t in $targets; do mkdir -p "$out/corpus/$t"; done
python3 - "$out/corpus" <<'PY'
import struct, sys, os
d = sys.argv[1]
def frame(i, t, c): return struct.pack('<iiq', 12 + len(c), i, t) + c
h = 'a' * 64
seeds = {
    'frame_reader_fuzz': {
        'empty': b'\x00' + frame(7, 1, b''),
        'bytewise': b'\x01' + frame(5800002, 2, b'hello'),
        'two': b'\x00' + frame(1, 3, b'a' * 40) + frame(2, 4, b'b'),
        'badlen': b'\x03' + struct.pack('<i', 11) + b'\x00' * 12,
        'reset': b'\x82' + frame(9, 9, b'x' * 20),
    },
    'catalog_fuzz': {
        'two': ('{"catalogId": "c", "bundles": [{"name": "init", "file": "init_1.bundle", "sha256": "%s", "size": 10},'
                '{"name": "s", "file": "s.bundle", "sha256": "%s", "size": 2}], "locations": ['
                '{"id": "Assets/Init/Root.prefab", "type": "Template", "bundle": "init", "labels": ["Initialize"]},'
                '{"id": "Assets/S/a.lua", "key": "k", "type": "DataAsset", "bundle": "s", "labels": ["S", "Lua"]}]}'
                % (h, h)).encode(),
        'empty': b'{"bundles": [], "locations": []}',
    },
    'template_fuzz': {
        'tree': b'{"root": {"id": 1, "name": "Panel", "rect": true, "transform": {"sizeDelta": [300, 200]},'
                b'"components": [{"type": "Image", "fields": {"color": [1, 0, 0, 1], "raycastTarget": true}}],'
                b'"children": [{"id": 2, "name": "B", "components": [{"type": "Button", "id": 3}]},'
                b'{"name": "T", "active": false, "components": [{"type": "Text", "fields": {"text": "hi"}}]}]}}',
        'slider': b'{"root": {"components": [{"type": "Slider", "fields": {"value": 0.5}}]}}',
    },
    'json_decode_fuzz': {
        'object': b'{"a": [1, 2.5, -3e10, true, false, null, "x\\u00e9"], "b": {"c": {}}, "d": []}',
        'number': b'12345678901234567890',
        'string': b'"\\ud83d\\ude00 tab\\t"',
    },
    'pb_bytes_fuzz': {
        'vs': b'\x02' + bytes([0x00, 0x03]) + bytes([0x96, 0x01, 0x02]) + b'ab',
        'nested': b'\x01' + bytes([0x00]) + bytes([0x05, 0x03, 0x08, 0x01, 0x10, 0x02]),
    },
    'pb_decode_fuzz': {
        'player': b'\x00' + bytes([0x08, 0x96, 0x01, 0x12, 0x03]) + b'bob' + bytes([0x7a, 0x03, 0x01, 0x02, 0x03]),
        'card': b'\x01' + bytes([0x08, 0x01, 0x10, 0x0c]),
        'old': b'\x03' + bytes([0x18, 0x05, 0x2a, 0x02, 0x01, 0x02, 0x3b, 0x40, 0x07, 0x3c]),
    },
}
for target, files in seeds.items():
    for name, data in files.items():
        with open(os.path.join(d, target, 'seed-' + name), 'wb') as f: f.write(data)
PY
echo "$out/bin: $targets"
