#!/bin/sh
# Runs the URL benchmarks of bench/url_bench.cpp and the same inputs through Node's URL and
# URLSearchParams, and prints both timings and the ratio (ours / Node's; below 1 means faster).
# Usage: bench/compare-url.sh [build directory]   (default: build; configure with -DVARNELODE_BENCH=ON)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/url_bench
if [ ! -x "$bench" ]; then
    echo "compare-url.sh: $bench not found; build the url_bench target first" >&2
    exit 1
fi

ours=$("$bench" --benchmark_format=json --benchmark_min_time=1)
node_lines=$(node "$root/bench/url-node.js" 1000)

OURS=$ours NODE_LINES=$node_lines node -e '
const ours = JSON.parse(process.env.OURS).benchmarks;
const node = new Map(process.env.NODE_LINES.trim().split("\n").map((line) => {
  const [name, ns] = line.split(" ");
  return [name, Number(ns)];
}));
console.log("benchmark".padEnd(30) + "ours ns/op".padStart(12) + "node ns/op".padStart(12) + "ratio".padStart(8) + "  allocs/op");
for (const b of ours) {
  const ns = b.cpu_time;
  const theirs = node.get(b.name);
  const ratio = theirs ? (ns / theirs).toFixed(2) : "-";
  const allocs = b["allocs/op"] === undefined ? "" : String(b["allocs/op"]);
  console.log(b.name.padEnd(30) + ns.toFixed(1).padStart(12) + (theirs ? theirs.toFixed(1) : "-").padStart(12) + ratio.padStart(8) + "  " + allocs);
}
'
