// The static server against bad and hostile requests: each gets its status
// and the server answers the next one. No browser: raw requests on a socket,
// so that nothing normalizes the path on the way.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { serve } = require('./serve.js');

// One raw request; resolves { status, headers, body }.
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    const chunks = [];
    s.on('data', (d) => chunks.push(d));
    s.on('error', reject);
    s.on('end', () => {
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, split).toString('latin1').split('\r\n');
      const headers = {};
      for (const l of head.slice(1)) { const i = l.indexOf(':'); headers[l.slice(0, i).toLowerCase()] = l.slice(i + 1).trim(); }
      resolve({ status: Number(head[0].split(' ')[1]), headers, body: all.subarray(split + 4) });
    });
  });
}
const get = (port, target, extra = '') =>
  raw(port, `GET ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n${extra}\r\n`);

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-serve-'));
  const site = path.join(tmp, 'site');
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(site, 'index.html'), '<p>home</p>');
  fs.writeFileSync(path.join(site, 'a.wasm'), Buffer.from('0123456789'));
  fs.writeFileSync(path.join(site, 'm.webmanifest'), '{}');
  fs.writeFileSync(path.join(site, '.secret'), 'hidden');
  fs.writeFileSync(path.join(tmp, 'outside.txt'), 'outside');
  fs.symlinkSync(path.join(tmp, 'outside.txt'), path.join(site, 'out.txt'));
  fs.symlinkSync(tmp, path.join(site, 'up'));
  fs.symlinkSync('a.wasm', path.join(site, 'in.wasm'));

  const server = await new Promise((resolve) => { const s = serve({ '': site }, 0, () => resolve(s)); });
  const port = server.address().port;
  let failures = 0;
  try {
    const cases = [
      // target, extra headers, status, body (when it matters)
      ['/', '', 200, '<p>home</p>'],
      ['/a.wasm', '', 200, '0123456789'],
      ['/in.wasm', '', 200, '0123456789'],
      ['/%00', '', 400],
      ['/a.wasm%00.html', '', 400],
      ['/%E0%A4%A', '', 400],
      ['/%zz', '', 400],
      ['/%', '', 400],
      ['/..%5c..%5cetc', '', 400],
      ['/../../etc/passwd', '', 404],
      ['/%2e%2e/outside.txt', '', 404],
      ['/out.txt', '', 404],
      ['/up/outside.txt', '', 404],
      ['/.secret', '', 404],
      ['/missing', '', 404],
      ['/sub', '', 301],
      ['http://x/a.wasm', '', 200, '0123456789'],
      ['*', '', 400],
      ['/a.wasm', 'Range: bytes=2-4\r\n', 206, '234'],
      ['/a.wasm', 'Range: bytes=-3\r\n', 206, '789'],
      ['/a.wasm', 'Range: bytes=8-\r\n', 206, '89'],
      ['/a.wasm', 'Range: bytes=20-30\r\n', 416],
    ];
    for (const [target, extra, status, body] of cases) {
      const r = await get(port, target, extra);
      try {
        assert.equal(r.status, status, `${target} ${extra.trim()}: status`);
        if (body !== undefined) assert.equal(r.body.toString(), body, `${target}: body`);
      } catch (e) { failures++; console.log(`FAIL ${e.message}`); }
    }
    const w = await get(port, '/a.wasm');
    assert.equal(w.headers['content-type'], 'application/wasm');
    assert.equal((await get(port, '/m.webmanifest')).headers['content-type'], 'application/manifest+json');
    assert.equal((await get(port, '/a.wasm', `If-None-Match: ${w.headers.etag}\r\n`)).status, 304);
    // Not HTTP at all, then a POST: answered, and the server still serves.
    assert.equal((await raw(port, 'GARBAGE\0\r\n\r\n')).status, 400);
    assert.equal((await raw(port, 'POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')).status, 405);
    assert.equal((await get(port, '/')).status, 200);
  } catch (e) {
    failures++;
    console.log(`FAIL ${e.message}`);
  } finally {
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  console.log(failures ? `serve: ${failures} failed` : 'serve: all passed');
  process.exit(failures ? 1 : 0);
}
main();
