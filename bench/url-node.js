// Node's URL parser on the inputs of bench/url_bench.cpp, in ns/op, one line per benchmark:
//   <name> <ns> ns/op
// Run: node bench/url-node.js [milliseconds per benchmark, default 1000]
'use strict';

const pageAddress = 'https://varnelode.com/s/0123456789abcdef01234567?x=1#y';
const internationalAddress = 'https://b\u00FCcher.m\u00FCnchen.example/s/1?x=1';
const redirectQuery = 'code=4%2F0AbC-xyz&state=abc&scope=email+profile';
const millisecondsEach = Number(process.argv[2] || 1000);

// Runs fn in batches until the time is up and returns the mean ns per call. The sink keeps the
// results alive so that the work cannot be dropped.
function measure(fn) {
  let sink = 0;
  for (let i = 0; i < 100000; i++) sink += fn(); // warm up the optimizing compiler
  const batch = 10000;
  let calls = 0;
  const start = process.hrtime.bigint();
  const budget = BigInt(millisecondsEach) * 1000000n;
  let elapsed = 0n;
  while (elapsed < budget) {
    for (let i = 0; i < batch; i++) sink += fn();
    calls += batch;
    elapsed = process.hrtime.bigint() - start;
  }
  if (sink === -1) console.log('');
  return Number(elapsed) / calls;
}

const results = [
  ['parse_page_address', measure(() => new URL(pageAddress).href.length)],
  ['parse_international_address', measure(() => new URL(internationalAddress).href.length)],
  ['parse_form_urlencoded_query', measure(() => new URLSearchParams(redirectQuery).size)],
];
for (const [name, ns] of results) console.log(`${name} ${ns.toFixed(1)} ns/op`);
