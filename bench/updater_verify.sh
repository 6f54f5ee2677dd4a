#!/usr/bin/env bash
# orvane-updater verify of a 256 MiB release image, side by side with
# sha256sum and openssl dgst -sha256 of the same file (hyperfine), then the
# updater's peak memory for a 16 MiB and a 256 MiB image: hashing as a stream
# keeps it flat. Target: within 1.1 times openssl dgst's mean time.
set -euo pipefail
: "${BUILD_DIR:?set BUILD_DIR to a release build directory}"
updater=$BUILD_DIR/updater/orvane-updater
make_image=$BUILD_DIR/standin/appimage/orvane-standin-make-image
asset=orvane-9.9.9-x86_64.AppImage

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A stand-in release image padded to the given size, with its checksums file.
release() {
  local dir=$work/$1 size=$2
  mkdir -p "$dir/stage"
  "$make_image" "$dir/$asset" --version 9.9.9 --size "$size"
  (cd "$dir" && sha256sum "$asset" >checksums.txt)
}
release big $((256 * 1024 * 1024))
release small $((16 * 1024 * 1024))
verify() { echo "$updater verify $work/$1/$asset $work/$1/checksums.txt $asset $work/$1/stage 9.9.9"; }

# The image stays in the page cache after the warm-up runs, so the three
# commands are compared on hashing, not on the disk.
hyperfine -N --warmup 3 --runs 20 --export-json "$work/times.json" \
  -n "orvane-updater verify" "$(verify big)" \
  -n "sha256sum" "sha256sum $work/big/$asset" \
  -n "openssl dgst -sha256" "openssl dgst -sha256 $work/big/$asset"

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
small_kib=$(peak_kib $(verify small))
big_kib=$(peak_kib $(verify big))

python3 - "$work/times.json" "$small_kib" "$big_kib" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
updater = results["orvane-updater verify"]
openssl = results["openssl dgst -sha256"]
sha256sum = results["sha256sum"]
ratio = updater / openssl
print(f"256 MiB image, mean: orvane-updater verify {updater * 1000:.1f} ms, "
      f"openssl dgst {openssl * 1000:.1f} ms, sha256sum {sha256sum * 1000:.1f} ms")
print(f"orvane-updater / openssl dgst = {ratio:.2f} (target <= 1.10): {'met' if ratio <= 1.10 else 'MISSED'}")
print(f"peak memory of verify: 16 MiB image {sys.argv[2]} KiB, 256 MiB image {sys.argv[3]} KiB")
PY
