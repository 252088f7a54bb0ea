#!/usr/bin/env node
// The upload benchmark's object store: one s3rver and two signature gates in
// front of it, one per signing region. cav signs loopback requests without a
// region, the other tools always with one, so each gets a gate that checks
// its own signatures while every byte lands in the same store.
//
//   node serve.js --dir DIR --bucket NAME --token T --region R
//
// Prints one JSON line {"s3rver":PORT,"gate":PORT,"regionGate":PORT} and runs
// until its standard input closes or SIGTERM.
'use strict';

const path = require('path');

const s3dir = path.join(__dirname, '..', '..', 'tools', 's3');
const S3rver = require(path.join(s3dir, 'node_modules', 's3rver'));
const { startGate } = require(path.join(s3dir, 'gate'));

async function main() {
  const args = process.argv.slice(2);
  const opt = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
  };
  const store = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: opt('--dir'),
    allowMismatchedSignatures: true,
    configureBuckets: [{ name: opt('--bucket', 'bench.uploads') }],
  });
  const addr = await store.run();
  const common = { upstreamPort: addr.port, accessKey: 'S3RVER', secretKey: 'S3RVER', token: opt('--token', '') };
  const gate = await startGate({ ...common, region: '' });
  const regionGate = await startGate({ ...common, region: opt('--region', 'us-east-1') });
  process.stdout.write(JSON.stringify({ s3rver: addr.port, gate: gate.address().port,
    regionGate: regionGate.address().port }) + '\n');
  const stop = () => {
    gate.close();
    regionGate.close();
    store.close().finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
}

main().catch((err) => {
  process.stdout.write(JSON.stringify({ error: String((err && err.message) || err) }) + '\n');
  process.exit(1);
});
