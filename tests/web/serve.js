// A static file server on 127.0.0.1 for the browser build: gzip when the
// client takes it, no special headers. node serve.js DIR [PORT] [ROOT=DIR]...
// Extra NAME=DIR arguments serve DIR under /NAME/ (the benchmark's js-dos).
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.png': 'image/png',
  '.com': 'application/octet-stream', '.data': 'application/octet-stream',
};
const COMPRESS = new Set(['.html', '.js', '.css', '.wasm', '.json', '.data', '.com', '']);

function serve(roots, port, onListen) {
  const cache = new Map();  // file -> { mtime, gz }
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let rel = decodeURIComponent(url.pathname);
    let root = roots[''];
    for (const [name, dir] of Object.entries(roots)) {
      if (name && rel.startsWith('/' + name + '/')) { root = dir; rel = rel.slice(name.length + 1); }
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root)) { res.writeHead(403); res.end(); return; }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) { res.writeHead(404); res.end('not found'); return; }
      const ext = path.extname(file);
      const headers = { 'Content-Type': TYPES[ext] || 'application/octet-stream', 'Cache-Control': 'no-cache' };
      const body = fs.readFileSync(file);
      if (COMPRESS.has(ext) && /\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        let c = cache.get(file);
        if (!c || c.mtime !== st.mtimeMs) {
          c = { mtime: st.mtimeMs, gz: zlib.gzipSync(body, { level: 9 }) };
          cache.set(file, c);
        }
        headers['Content-Encoding'] = 'gzip';
        headers['Content-Length'] = c.gz.length;
        res.writeHead(200, headers);
        res.end(req.method === 'HEAD' ? undefined : c.gz);
        return;
      }
      headers['Content-Length'] = body.length;
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    });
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
