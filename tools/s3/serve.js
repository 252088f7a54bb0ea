#!/usr/bin/env node
// Test peers for the object-store engine: an s3rver instance and, in front of
// it, a signature gate that recomputes the AWS Signature Version 4 of every
// request with AWS's own JavaScript signer and refuses a mismatch.
//
//   node serve.js --dir DIR [--bucket NAME]... [--access-key K --secret-key S]
//                 [--region R] [--token T] [--gate-host H] [--gate-port P]
//                 [--store-etags]
//
// --store-etags passes s3rver's own ETag of a completed multipart upload
// (the plain MD5 of the object) through instead of the "<md5 of part md5s>-N"
// form of the real store. --gate-host and --gate-port choose the gate's
// address (default: 127.0.0.1 and a free port).
//
// Both servers listen on loopback ports (free ones unless chosen); one JSON line
// {"s3rver":PORT,"gate":PORT} on standard output says which. The process ends
// when its standard input closes or on SIGTERM.
'use strict';

const S3rver = require('s3rver');
const { startGate } = require('./gate');

function parseArgs(argv) {
  const opts = {
    buckets: [], accessKey: 'S3RVER', secretKey: 'S3RVER', region: '', token: '', gateHost: '127.0.0.1', gatePort: 0,
    storeETags: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`missing value after ${argv[i]}`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--dir': opts.dir = next(); break;
      case '--bucket': opts.buckets.push(next()); break;
      case '--access-key': opts.accessKey = next(); break;
      case '--secret-key': opts.secretKey = next(); break;
      case '--region': opts.region = next(); break;
      case '--token': opts.token = next(); break;
      case '--gate-host': opts.gateHost = next(); break;
      case '--gate-port': opts.gatePort = Number(next()); break;
      case '--store-etags': opts.storeETags = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!opts.dir) throw new Error('--dir is required');
  return opts;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const store = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: opts.dir,
    // The gate checks signatures; s3rver's own partial check stays out of the way.
    allowMismatchedSignatures: true,
    configureBuckets: opts.buckets.map((name) => ({ name })),
  });
  const storeAddr = await store.run();
  const gate = await startGate({
    upstreamPort: storeAddr.port,
    accessKey: opts.accessKey,
    secretKey: opts.secretKey,
    region: opts.region,
    token: opts.token,
    host: opts.gateHost,
    port: opts.gatePort,
    storeETags: opts.storeETags,
  });
  process.stdout.write(JSON.stringify({ s3rver: storeAddr.port, gate: gate.address().port }) + '\n');

  const stop = () => {
    gate.close();
    store.close().finally(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err) => {
  // The line on standard output tells the waiting test why nothing started.
  process.stdout.write(JSON.stringify({ error: String((err && err.message) || err) }) + '\n');
  process.stderr.write(`serve.js: ${err.stack || err}\n`);
  process.exit(1);
});
