// Signature gate: a reverse proxy in front of s3rver that accepts a request
// only when AWS's own Signature Version 4 signer, fed with the request's
// method, path, query, signed headers and payload hash, computes the same
// signature. A mismatch is answered with 403 "SignatureDoesNotMatch" as an S3
// XML error, before anything reaches the store.
//
// Like the real store it also refuses a request that carries an x-amz-*
// header left out of its signed-header list, and a request that carries both
// a query signature (a pre-signed URL) and an Authorization header; a
// pre-signed URL alone is checked with the same signer's presign.
//
// It also restores behaviours of the real store that s3rver lacks: the ETag
// of a completed multipart upload is the MD5 of the parts' MD5 digests followed
// by "-" and the part count, computed from the ETags the store gave each part,
// and reads of that object report it (unless opts.storeETags asks to pass
// s3rver's own plain MD5 through, as some stores answer); an upload that was
// completed or aborted (or never initiated) is answered with 404
// "NoSuchUpload", and an abort of a live upload ends it with 204.
'use strict';

const crypto = require('crypto');
const http = require('http');
const os = require('os');
const { Worker } = require('worker_threads');
const { SignatureV4 } = require('@aws-sdk/signature-v4');
const { Sha256 } = require('@aws-crypto/sha256-js');

const AUTH_RE =
  /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]*)\/s3\/aws4_request,\s*SignedHeaders=([^,]+),\s*Signature=([0-9a-f]{64})$/;

function xmlError(res, status, code, message) {
  const body =
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<Error><Code>${code}</Code><Message>${message}</Message><RequestId>gate</RequestId></Error>`;
  res.writeHead(status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function parseQuery(raw) {
  const query = {};
  if (!raw) return query;
  for (const piece of raw.split('&')) {
    if (piece === '') continue;
    const eq = piece.indexOf('=');
    const key = decodeURIComponent(eq < 0 ? piece : piece.slice(0, eq));
    const value = eq < 0 ? '' : decodeURIComponent(piece.slice(eq + 1));
    if (key in query) {
      query[key] = [].concat(query[key], value);
    } else {
      query[key] = value;
    }
  }
  return query;
}

function amzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

function newSigner(opts) {
  const credentials = { accessKeyId: opts.accessKey, secretAccessKey: opts.secretKey };
  if (opts.token) credentials.sessionToken = opts.token;
  return new SignatureV4({
    credentials,
    region: opts.region,
    service: 's3',
    sha256: Sha256,
    uriEscapePath: false,
    applyChecksum: false,
  });
}

function signedHeaderValues(req, signed) {
  const headers = {};
  for (const name of signed) {
    const value = req.headers[name];
    if (value === undefined) return null;
    headers[name] = Array.isArray(value) ? value.join(',') : value;
  }
  return headers;
}

const QUERY_AUTH = ['X-Amz-Algorithm', 'X-Amz-Credential', 'X-Amz-Date', 'X-Amz-Expires', 'X-Amz-SignedHeaders',
  'X-Amz-Signature', 'X-Amz-Security-Token'];

// The request target without the query's signature parameters, which the
// gate has checked and s3rver, with credentials of its own, must not see.
function withoutQueryAuth(url) {
  const qpos = url.indexOf('?');
  if (qpos < 0) return url;
  const kept = url.slice(qpos + 1).split('&').filter((piece) => {
    const eq = piece.indexOf('=');
    return !QUERY_AUTH.includes(decodeURIComponent(eq < 0 ? piece : piece.slice(0, eq)));
  });
  return url.slice(0, qpos) + (kept.length > 0 ? '?' + kept.join('&') : '');
}

// A pre-signed URL: the signature travels in the query, over an unsigned payload.
async function checkPresigned(opts, req, query) {
  const cred = /^([^/]+)\/(\d{8})\/([^/]*)\/s3\/aws4_request$/.exec(query['X-Amz-Credential'] || '');
  if (!cred) return [400, 'AuthorizationQueryParametersError', 'X-Amz-Credential is malformed'];
  if (cred[1] !== opts.accessKey) {
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  }
  if (cred[3] !== opts.region) {
    return [400, 'AuthorizationQueryParametersError', `the region '${cred[3]}' is wrong; expecting '${opts.region}'`];
  }
  const date = amzDate(query['X-Amz-Date']);
  const expires = Number(query['X-Amz-Expires']);
  if (!date || !Number.isInteger(expires)) return [403, 'AccessDenied', 'X-Amz-Date or X-Amz-Expires is malformed'];
  if (Date.now() > date.getTime() + expires * 1000) return [403, 'AccessDenied', 'Request has expired'];
  const signed = String(query['X-Amz-SignedHeaders'] || '').split(';');
  const headers = signedHeaderValues(req, signed);
  if (!headers) return [403, 'SignatureDoesNotMatch', 'a signed header is missing'];
  const rest = {};
  for (const [k, v] of Object.entries(query)) if (!QUERY_AUTH.includes(k)) rest[k] = v;
  const out = await newSigner(opts).presign(
    {
      method: req.method,
      protocol: 'http:',
      hostname: (req.headers.host || '').split(':')[0],
      path: req.url.split('?')[0],
      query: rest,
      headers,
      body: {}, // neither text nor bytes: the signer takes the payload as unsigned
    },
    { signingDate: date, expiresIn: expires, signableHeaders: new Set(signed) },
  );
  if (out.query['X-Amz-Signature'] !== query['X-Amz-Signature']) {
    return [403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  }
  return null;
}

// The SHA-256 of signed payloads, hashed on a few threads of their own, as
// a store checks many parts at once. On the event loop, which also runs
// s3rver, every signed part would wait for the hashing of the one before
// it, and clients that sign their payloads would pay for a limit of this
// gate that unsigned ones (pre-signed URLs) never meet. A body moves to its
// thread and back without a copy.
const HASH_THREAD_CODE = `
const { parentPort } = require('worker_threads');
const crypto = require('crypto');
parentPort.on('message', ({ id, bytes }) => {
  const hex = crypto.createHash('sha256').update(new Uint8Array(bytes)).digest('hex');
  parentPort.postMessage({ id, hex, bytes }, [bytes]);
});`;
const SMALL_PAYLOAD = 64 * 1024;  // hashed in place: moving it costs more

class HashThreads {
  constructor(count) {
    this.count = count;
    this.threads = [];
    this.waiting = new Map();
    this.nextId = 0;
  }

  start() {
    for (let i = 0; i < this.count; i++) {
      const t = new Worker(HASH_THREAD_CODE, { eval: true });
      t.unref();
      t.on('message', ({ id, hex, bytes }) => {
        const done = this.waiting.get(id);
        this.waiting.delete(id);
        done.resolve({ hex, body: Buffer.from(bytes) });
      });
      t.on('error', (err) => {
        for (const w of this.waiting.values()) w.reject(err);
        this.waiting.clear();
        this.stop();  // the next payload starts them again
      });
      this.threads.push(t);
    }
  }

  // Resolves to { hex, body }: body holds the bytes of the given one, which
  // must not be used afterwards.
  sha256(body) {
    const whole = body.byteOffset === 0 && body.buffer.byteLength === body.length;
    if (body.length < SMALL_PAYLOAD || !whole) {
      return Promise.resolve({ hex: crypto.createHash('sha256').update(body).digest('hex'), body });
    }
    if (this.threads.length === 0) this.start();
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.threads[id % this.count].postMessage({ id, bytes: body.buffer }, [body.buffer]);
    });
  }

  stop() {
    for (const t of this.threads) t.terminate();
    this.threads = [];
  }
}

// Returns null when the signature holds, else the refusal [status, code, message].
// body is { bytes, hex }: the payload, and its SHA-256 when the request is
// signed by header over a payload digest.
async function check(opts, req, body) {
  const auth = req.headers['authorization'];
  const qpos = req.url.indexOf('?');
  const query = parseQuery(qpos < 0 ? '' : req.url.slice(qpos + 1));
  if ('X-Amz-Signature' in query || 'X-Amz-Algorithm' in query) {
    if (auth) {
      return [400, 'InvalidArgument',
        'Only one auth mechanism allowed; only the X-Amz-Algorithm query parameter, Signature query string parameter or the Authorization header should be specified'];
    }
    return checkPresigned(opts, req, query);
  }
  if (!auth) return [403, 'AccessDenied', 'Access Denied'];
  const m = AUTH_RE.exec(auth);
  if (!m) return [400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed'];
  const [, accessKey, , region, signedList, signature] = m;
  if (accessKey !== opts.accessKey) {
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  }
  if (region !== opts.region) {
    return [400, 'AuthorizationHeaderMalformed', `the region '${region}' is wrong; expecting '${opts.region}'`];
  }
  const date = amzDate(req.headers['x-amz-date']);
  if (!date) return [403, 'AccessDenied', 'X-Amz-Date is missing or malformed'];
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (payloadHash && payloadHash !== 'UNSIGNED-PAYLOAD') {
    if (body.hex !== payloadHash) {
      return [400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed."];
    }
  }

  const signed = signedList.split(';');
  const unsigned = Object.keys(req.headers).filter((h) => h.startsWith('x-amz-') && !signed.includes(h));
  if (unsigned.length > 0) {
    return [403, 'AccessDenied', `There were headers present in the request which were not signed: ${unsigned.join(', ')}`];
  }
  const headers = signedHeaderValues(req, signed);
  if (!headers) return [403, 'SignatureDoesNotMatch', 'a signed header is missing'];
  const request = {
    method: req.method,
    protocol: 'http:',
    hostname: (req.headers.host || '').split(':')[0],
    path: qpos < 0 ? req.url : req.url.slice(0, qpos),
    query,
    headers,
    body: body.bytes,
  };
  const out = await newSigner(opts).sign(request, { signingDate: date, signableHeaders: new Set(signed) });
  const expected = /Signature=([0-9a-f]{64})/.exec(out.headers.authorization)[1];
  if (expected !== signature) {
    return [403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  }
  return null;
}

function startGate(opts) {
  // uploadId -> Map(partNumber -> hex MD5 from the store's part ETag), for live uploads
  const uploads = new Map();
  // object path -> multipart ETag
  const multipartETags = new Map();

  const hashThreads = new HashThreads(Math.max(2, Math.min(4, os.cpus().length - 1)));
  const server = http.createServer(async (req, res) => {
    try {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      let body = Buffer.concat(chunks);
      let hex = null;
      const payloadHash = req.headers['x-amz-content-sha256'];
      if (req.headers['authorization'] && payloadHash && payloadHash !== 'UNSIGNED-PAYLOAD') {
        ({ hex, body } = await hashThreads.sha256(body));
      }
      const refusal = await check(opts, req, { bytes: body, hex });
      if (refusal) return xmlError(res, ...refusal);

      const query = parseQuery(req.url.includes('?') ? req.url.slice(req.url.indexOf('?') + 1) : '');
      const objectPath = req.url.split('?')[0];
      if (query.uploadId !== undefined && !uploads.has(query.uploadId)) {
        return xmlError(res, 404, 'NoSuchUpload',
          'The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.');
      }
      if (req.method === 'DELETE' && query.uploadId !== undefined) {
        // s3rver keeps no multipart state of its own to abort: the upload
        // ends here, as the store answers an abort.
        uploads.delete(query.uploadId);
        res.writeHead(204);
        res.end();
        return;
      }
      if ((req.method === 'PUT' && query.uploadId === undefined) || (req.method === 'DELETE' && query.uploadId === undefined)) {
        multipartETags.delete(objectPath);
      }
      const headers = { ...req.headers };
      delete headers['authorization'];
      headers['content-length'] = String(body.length);
      delete headers['transfer-encoding'];
      const up = http.request(
        { host: '127.0.0.1', port: opts.upstreamPort, method: req.method, path: withoutQueryAuth(req.url), headers },
        async (upRes) => {
          const isPart = req.method === 'PUT' && query.uploadId && query.partNumber;
          const isComplete = req.method === 'POST' && query.uploadId && !('uploads' in query);
          const isInitiate = req.method === 'POST' && 'uploads' in query;
          // (An abort may have ended the upload while its part was on its way.)
          if (isPart && upRes.statusCode === 200 && upRes.headers.etag && uploads.has(query.uploadId)) {
            uploads.get(query.uploadId).set(Number(query.partNumber), upRes.headers.etag.replace(/"/g, ''));
          }
          if (req.method === 'DELETE' && query.uploadId && upRes.statusCode < 300) uploads.delete(query.uploadId);
          if ((req.method === 'GET' || req.method === 'HEAD') && upRes.statusCode < 300 && multipartETags.has(objectPath) &&
              !opts.storeETags) {
            upRes.headers.etag = multipartETags.get(objectPath);
          }
          if (isInitiate && upRes.statusCode === 200) {
            const parts = [];
            for await (const c of upRes) parts.push(c);
            const text = Buffer.concat(parts);
            const m = /<UploadId>([^<]+)<\/UploadId>/.exec(text.toString('utf8'));
            if (m) uploads.set(m[1], new Map());
            res.writeHead(200, upRes.headers);
            res.end(text);
            return;
          }
          if (isComplete && opts.storeETags && upRes.statusCode === 200) uploads.delete(query.uploadId);
          if (!isComplete || upRes.statusCode !== 200 || opts.storeETags) {
            res.writeHead(upRes.statusCode, upRes.headers);
            upRes.pipe(res);
            return;
          }
          const parts = [];
          for await (const c of upRes) parts.push(c);
          let text = Buffer.concat(parts).toString('utf8');
          const recorded = uploads.get(query.uploadId) || new Map();
          const numbers = [...body.toString('utf8').matchAll(/<PartNumber>\s*(\d+)\s*<\/PartNumber>/g)].map((x) => Number(x[1]));
          const md5 = crypto.createHash('md5');
          for (const n of numbers) md5.update(Buffer.from(recorded.get(n) || '', 'hex'));
          const etag = `"${md5.digest('hex')}-${numbers.length}"`;
          text = text.replace(/<ETag>[^<]*<\/ETag>/, `<ETag>${etag.replace(/"/g, '&quot;')}</ETag>`);
          uploads.delete(query.uploadId);
          multipartETags.set(objectPath, etag);
          const outHeaders = { ...upRes.headers, 'content-length': String(Buffer.byteLength(text)) };
          delete outHeaders['transfer-encoding'];
          res.writeHead(200, outHeaders);
          res.end(text);
        },
      );
      up.on('error', (err) => xmlError(res, 502, 'BadGateway', String(err.message)));
      up.end(body);
    } catch (err) {
      xmlError(res, 500, 'InternalError', String(err && err.message));
    }
  });
  server.on('close', () => hashThreads.stop());
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port || 0, opts.host || '127.0.0.1', () => resolve(server));
  });
}

module.exports = { startGate };
