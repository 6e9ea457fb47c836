// A static file server on 127.0.0.1 for the browser build: gzip when the
// client takes it, validators and single byte ranges, and strict about what
// it serves: a path that does not decode is a 400, one that leaves the site
// (by "..", a link or a dotfile) is not found. node serve.js DIR [PORT] [NAME=DIR]...
// Extra NAME=DIR arguments serve DIR under /NAME/ (the benchmark's js-dos).
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml', '.txt': 'text/plain; charset=utf-8',
  '.com': 'application/octet-stream', '.data': 'application/octet-stream',
};
const COMPRESS = new Set(['.html', '.js', '.mjs', '.css', '.wasm', '.json', '.webmanifest', '.svg', '.txt',
  '.data', '.com', '']);

// The request's path below its root, or null when it is no path at all.
function decodePath(target) {
  const raw = target.replace(/^https?:\/\/[^/?#]*/i, '');
  if (!raw.startsWith('/')) return null;
  const q = raw.indexOf('?');
  let p;
  try { p = decodeURIComponent(q < 0 ? raw : raw.slice(0, q)); } catch (e) { return null; }
  if (/[\0\\]/.test(p)) return null;
  return p;
}

function within(dir, file) {
  return file === dir || file.startsWith(dir + path.sep);
}

function send(res, status, headers = {}, body) {
  res.writeHead(status, { 'X-Content-Type-Options': 'nosniff', ...headers });
  res.end(body);
}

// The single range of a Range header for a file of `size` bytes: [start,
// end] inclusive, 'bad' when unsatisfiable, null when absent or not one range.
function byteRange(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header || '');
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let start, end;
  if (m[1] === '') { start = Math.max(0, size - Number(m[2])); end = size - 1; }
  else { start = Number(m[1]); end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1); }
  return start > end || start >= size ? 'bad' : [start, end];
}

function serve(roots, port, onListen) {
  const real = {};
  for (const [name, dir] of Object.entries(roots)) real[name] = fs.realpathSync(dir);
  const cache = new Map();  // file -> { tag, gz }
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') { send(res, 405, { Allow: 'GET, HEAD' }); return; }
    let rel = decodePath(req.url);
    if (rel === null) { send(res, 400, {}, 'bad request'); return; }
    let name = '';
    for (const n of Object.keys(real)) {
      if (n && rel.startsWith('/' + n + '/')) { name = n; rel = rel.slice(n.length + 1); }
    }
    const root = real[name];
    if (rel.split('/').some((s) => s.startsWith('.') && s !== '')) { send(res, 404, {}, 'not found'); return; }
    const dirAsked = rel.endsWith('/');
    const asked = path.resolve(root, '.' + rel);
    if (!within(root, asked)) { send(res, 404, {}, 'not found'); return; }
    fs.realpath(asked, (err, file) => {
      if (err || !within(root, file)) { send(res, 404, {}, 'not found'); return; }
      fs.stat(file, (err2, st) => {
        if (!err2 && st.isDirectory()) {
          if (!dirAsked) { send(res, 301, { Location: (name ? '/' + name : '') + rel + '/' }); return; }
          file = path.join(file, 'index.html');
          fs.stat(file, (err3, st3) => reply(req, res, file, err3 || !st3.isFile() ? null : st3));
          return;
        }
        reply(req, res, file, err2 || !st.isFile() ? null : st);
      });
    });
  });

  function reply(req, res, file, st) {
    if (!st) { send(res, 404, {}, 'not found'); return; }
    const ext = path.extname(file);
    const tag = `"${st.size.toString(16)}-${Math.floor(st.mtimeMs).toString(16)}"`;
    const headers = { 'Content-Type': TYPES[ext] || 'application/octet-stream', 'Cache-Control': 'no-cache',
      ETag: tag, 'Last-Modified': st.mtime.toUTCString(), 'Accept-Ranges': 'bytes', Vary: 'Accept-Encoding' };
    if (req.headers['if-none-match'] === tag) { send(res, 304, headers); return; }
    fs.readFile(file, (err, body) => {
      if (err) { send(res, 500, {}, 'unreadable'); return; }
      const head = req.method === 'HEAD';
      const range = byteRange(req.headers.range, body.length);
      if (range === 'bad') {
        send(res, 416, { 'Content-Range': `bytes */${body.length}` });
        return;
      }
      if (range) {
        const part = body.subarray(range[0], range[1] + 1);
        send(res, 206, { ...headers, 'Content-Range': `bytes ${range[0]}-${range[1]}/${body.length}`,
          'Content-Length': part.length }, head ? undefined : part);
        return;
      }
      if (COMPRESS.has(ext) && /\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        let c = cache.get(file);
        if (!c || c.tag !== tag) {
          c = { tag, gz: zlib.gzipSync(body, { level: 9 }) };
          cache.set(file, c);
        }
        send(res, 200, { ...headers, 'Content-Encoding': 'gzip', 'Content-Length': c.gz.length },
          head ? undefined : c.gz);
        return;
      }
      send(res, 200, { ...headers, 'Content-Length': body.length }, head ? undefined : body);
    });
  }

  // A request line that is no HTTP at all gets its 400; the server goes on.
  server.on('clientError', (err, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
  });
  server.listen(port, '127.0.0.1', () => onListen(server.address().port));
  return server;
}

module.exports = { serve };

if (require.main === module) {
  const args = process.argv.slice(2);
  if (args.length < 1) {
    console.error('usage: node serve.js DIR [PORT] [NAME=DIR]...');
    process.exit(2);
  }
  const roots = { '': path.resolve(args[0]) };
  let port = 8080;
  for (const a of args.slice(1)) {
    const m = /^([\w.-]+)=(.+)$/.exec(a);
    if (m) roots[m[1]] = path.resolve(m[2]);
    else port = Number(a);
  }
  serve(roots, port, (p) => console.log(`Serving ${roots['']} at http://127.0.0.1:${p}/`));
}
