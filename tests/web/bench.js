// make bench-web: the browser build beside js-dos, in one headless Chromium,
// every file served from 127.0.0.1. For each, over a few rounds: bytes
// transferred until the first frame (gzip as served, and raw), time from
// navigation to the first frame, for Quorvane also to the title fully faded
// in, and the CPU of all Chromium processes during a wave (Quorvane) or while
// the retrace-wait program runs (js-dos), less an idle tab's.
//   node bench.js SITE [RETRACE_COM]   (js-dos is left out without the .com)
'use strict';
const fs = require('fs');
const path = require('path');
const { serve } = require('./serve.js');
const { launch } = require('./browser.js');

const SITE = path.resolve(process.argv[2] || path.join(__dirname, '../../build-web/site'));
const COM = process.argv[3] ? path.resolve(process.argv[3]) : null;
const ROUNDS = Number(process.env.ROUNDS || 3);
const CPU_SECONDS = Number(process.env.CPU_SECONDS || 5);
const JSDOS = path.join(__dirname, 'node_modules/js-dos/dist');
const GOALS = { gzipKB: 400, firstMs: 300, cpuPct: 5 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// CPU seconds used so far by each process under `root` (itself included).
function treeCpu(root) {
  const hz = 100;  // USER_HZ on Linux
  const children = new Map();
  const stats = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(f[1]);
      stats.set(Number(pid), (Number(f[11]) + Number(f[12])) / hz);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch (e) { /* gone */ }
  }
  const tree = new Map();
  const walk = (p) => { tree.set(p, stats.get(p) || 0); for (const c of children.get(p) || []) walk(c); };
  walk(root);
  return tree;
}
// % of one core used by the tree over `seconds`: processes that end meanwhile
// count until their last look, new ones from their start.
async function cpuPercent(pid, seconds) {
  const a = treeCpu(pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const b = treeCpu(pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  let used = 0;
  for (const [p, t] of b) used += t - (a.get(p) || 0);
  return (100 * used) / wall;
}

// A fresh context (no cache), with every response's bytes recorded.
async function freshPage(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  const reqs = new Map();
  cdp.on('Network.requestWillBeSent', (e) => reqs.set(e.requestId, { url: e.request.url, wall: e.wallTime * 1000, raw: 0, wire: 0 }));
  cdp.on('Network.dataReceived', (e) => { const r = reqs.get(e.requestId); if (r) r.raw += e.dataLength; });
  cdp.on('Network.loadingFinished', (e) => { const r = reqs.get(e.requestId); if (r) r.wire = e.encodedDataLength; });
  return { context, page, reqs };
}

// Bytes of the requests begun before the first frame (epoch ms).
function bytesBefore(reqs, epoch) {
  let raw = 0, wire = 0;
  const away = [];
  for (const r of reqs.values()) {
    if (!r.url.startsWith('http://127.0.0.1:') && !r.url.startsWith('data:') && !r.url.startsWith('blob:http://127.0.0.1:')) away.push(r.url);
    if (r.wall > epoch) continue;
    raw += r.raw;
    wire += r.wire;
  }
  return { raw, wire, away };
}

async function quorvane(browser, base, pid, idle) {
  const { context, page, reqs } = await freshPage(browser);
  await page.goto(base);
  await page.waitForFunction(() => performance.getEntriesByName('qv-first-frame').length === 1, { timeout: 20000 });
  // The title has faded in once the picture stays still a second.
  await page.waitForFunction(() => {
    const p = QV.presents;
    return p.length > 0 && p[p.length - 1][1] === 320 && performance.now() - p[p.length - 1][0] > 1000;
  }, { timeout: 20000 });
  const t = await page.evaluate(() => ({ first: performance.getEntriesByName('qv-first-frame')[0].startTime,
    title: QV.presents[QV.presents.length - 1][0], origin: performance.timeOrigin }));
  await sleep(300);
  const bytes = bytesBefore(reqs, t.origin + t.first);
  await page.keyboard.press('g');
  await page.keyboard.press('1');  // invulnerable, so the wave goes on while measured
  await sleep(3000);
  await page.keyboard.down('ControlLeft');
  // The page's own thread (the program, its sound, the page's script) by
  // the sampling profiler, beside all of Chromium's processes.
  // It runs after the whole-browser figure, whose run it would slow.
  const cpu = (await cpuPercent(pid, CPU_SECONDS)) - idle;
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.start');
  await sleep(3000);
  const { profile } = await cdp.send('Profiler.stop');
  await page.keyboard.up('ControlLeft');
  await context.close();
  const idleNode = new Set(profile.nodes.filter((n) => n.callFrame.functionName === '(idle)').map((n) => n.id));
  const busy = profile.samples.filter((id) => !idleNode.has(id)).length / profile.samples.length;
  return { ...bytes, first: t.first, title: t.title, cpu, thread: 100 * busy };
}

async function jsdos(browser, base, pid, idle) {
  const { context, page, reqs } = await freshPage(browser);
  await page.goto(base + 'jsdos/bench.html');
  await page.waitForFunction(() => window.firstFrame !== undefined, { timeout: 30000 });
  const t = await page.evaluate(() => ({ first: window.firstFrame, origin: performance.timeOrigin }));
  await sleep(3000);
  const bytes = bytesBefore(reqs, t.origin + t.first);
  const cpu = (await cpuPercent(pid, CPU_SECONDS)) - idle;
  await context.close();
  return { ...bytes, first: t.first, title: NaN, cpu, thread: NaN };
}

// js-dos's page: the retrace-wait program on DOSBox, js-dos's files under /jsdos/.
function writeJsdosPage(dir) {
  fs.writeFileSync(path.join(dir, 'bench.html'), `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/jsdos/js-dos.css"><script src="/jsdos/js-dos.js"></script></head>
<body style="margin:0"><div id="dos" style="width:1280px;height:800px"></div><script>
fetch('/com/retrace.com').then((r) => r.arrayBuffer()).then((com) => {
  Dos(document.getElementById('dos'), {
    pathPrefix: '/jsdos/emulators/', noCloud: true, kiosk: true, autoStart: true,
    dosboxConf: '[cpu]\\ncycles=auto\\n[autoexec]\\nmount c .\\nc:\\nretrace.com\\n',
    initFs: [{ path: 'retrace.com', contents: new Uint8Array(com) }],
    onEvent: (event, ci) => {
      if (event === 'ci-ready') ci.events().onFrame(() => { if (window.firstFrame === undefined) window.firstFrame = performance.now(); });
    },
  });
});
</script></body></html>`);
}

function median(xs) {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

async function main() {
  const roots = { '': SITE };
  if (COM) {
    const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'qv-jsdos-'));
    fs.cpSync(JSDOS, dir, { recursive: true });
    writeJsdosPage(dir);
    roots.jsdos = dir;
    roots.com = path.dirname(COM);
    if (path.basename(COM) !== 'retrace.com') {
      const d = fs.mkdtempSync(path.join(require('os').tmpdir(), 'qv-com-'));
      fs.copyFileSync(COM, path.join(d, 'retrace.com'));
      roots.com = d;
    }
  }
  const port = await new Promise((resolve) => { server = serve(roots, 0, resolve); });
  const base = `http://127.0.0.1:${port}/`;
  const browser = await launch();
  const pid = browser.process().pid;
  const results = { quorvane: [], jsdos: [] };
  let away = [];
  try {
    for (let round = 1; round <= ROUNDS; round++) {
      const blank = await browser.newPage();
      await blank.goto('about:blank');
      await sleep(2000);
      const idle = await cpuPercent(pid, CPU_SECONDS);
      await blank.close();
      const q = await quorvane(browser, base, pid, idle);
      results.quorvane.push(q);
      away = away.concat(q.away);
      if (COM) {
        const j = await jsdos(browser, base, pid, idle);
        results.jsdos.push(j);
        away = away.concat(j.away);
      }
      console.log(`round ${round}: idle tab ${idle.toFixed(1)} % of a core`);
    }
  } finally {
    await browser.close();
    server.close();
  }
  const row = (name, rs) => {
    if (!rs.length) return `${name.padEnd(10)} (not run: no retrace .com given)`;
    const m = (k) => median(rs.map((r) => r[k]));
    return `${name.padEnd(10)} ${(m('wire') / 1024).toFixed(0).padStart(8)} KB ${(m('raw') / 1024).toFixed(0).padStart(8)} KB` +
      ` ${m('first').toFixed(0).padStart(8)} ms ${Number.isNaN(m('title')) ? '       -' : m('title').toFixed(0).padStart(8) + ' ms'}` +
      ` ${m('cpu').toFixed(1).padStart(8)} % ${Number.isNaN(m('thread')) ? '       -' : m('thread').toFixed(1).padStart(8) + ' %'}   rounds: ${rs.map((r) => `${r.first.toFixed(0)} ms/${r.cpu.toFixed(1)} %`).join(', ')}`;
  };
  console.log(`\nmedians of ${ROUNDS} rounds; bytes until the first frame (as served gzip, raw),` +
    ' navigation to the first frame and to the title faded in, CPU of all Chromium processes' +
    ' less an idle tab\'s, and of the page\'s own thread (% of one core)');
  console.log(`${''.padEnd(10)} ${'gzip'.padStart(11)} ${'raw'.padStart(11)} ${'first'.padStart(11)} ${'title'.padStart(11)} ${'CPU'.padStart(10)} ${'thread'.padStart(10)}`);
  console.log(row('quorvane', results.quorvane));
  console.log(row('js-dos', results.jsdos));
  const q = results.quorvane;
  const goal = (ok, what) => console.log(`goal ${ok ? 'met   ' : 'MISSED'} ${what}`);
  goal(median(q.map((r) => r.wire)) <= GOALS.gzipKB * 1024, `at most ${GOALS.gzipKB} KB compressed to the first frame`);
  goal(median(q.map((r) => r.first)) <= GOALS.firstMs, `first frame within ${GOALS.firstMs} ms`);
  goal(median(q.map((r) => r.cpu)) <= GOALS.cpuPct, `a wave at most ${GOALS.cpuPct} % of a core`);
  console.log(away.length ? `requests away from 127.0.0.1: ${[...new Set(away)].join(' ')}` : 'every request went to 127.0.0.1');
}

let server;
main().catch((e) => { console.error(e); process.exit(1); });
