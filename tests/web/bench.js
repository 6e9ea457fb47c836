// make bench-web: the browser build beside its floor page and js-dos, in one
// headless Chromium, every file served from 127.0.0.1. For each, over a few
// rounds: bytes transferred until the first frame (gzip as served, and raw),
// time from navigation to the first frame, for Quorvane also to the title
// fully faded in, and the CPU of all Chromium processes during a wave
// (Quorvane; a screenshot before and after shows it is in a wave of eight
// zebs, or the round fails), during the floor page's replay of that wave's
// pictures (floor.html), or while the retrace-wait program runs (js-dos),
// each less an idle tab's. Prints each goal, and writes
// bench-web-results.json beside the site for bench/chart.py.
//   node bench.js SITE [RETRACE_COM]   (js-dos is left out without the .com)
'use strict';
const fs = require('fs');
const path = require('path');
const { serve } = require('./serve.js');
const { launch } = require('./browser.js');
const { PNG } = require('pngjs');

const SITE = path.resolve(process.argv[2] || path.join(__dirname, '../../build-web/site'));
const COM = process.argv[3] ? path.resolve(process.argv[3]) : null;
const ROUNDS = Number(process.env.ROUNDS || 7);
const CPU_SECONDS = Number(process.env.CPU_SECONDS || 10);
const JSDOS = path.join(__dirname, 'node_modules/js-dos/dist');
const GOALS = { gzipKB: 400, firstMs: 300, ofFloor: 1.25 };
const SHOTS = process.env.QV_SHOTS || path.join(SITE, '..', 'shots');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A closed page's clean-up (the browser's and a renderer's worker threads,
// some seconds of it) would count to the next page's figure.
const SETTLE_MS = 8000;

// A process's kind: the browser, or Chromium's --type (the audio service
// and the network service by their sub-types).
function kind(pid) {
  try {
    // Chromium rewrites its children's command lines, so no NUL splits them.
    const line = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const arg = (k) => (line.match(new RegExp(`${k}=(\\S+)`)) || [])[1] || '';
    const t = arg('--type');
    if (!t) return 'browser';
    const sub = arg('--utility-sub-type');
    return sub ? sub.replace(/\.mojom\..*/, '') : t;
  } catch (e) {
    return 'gone';
  }
}

// The processes under `root` (itself included).
function tree(root) {
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(s.slice(s.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch (e) { /* gone */ }
  }
  const out = [];
  const walk = (p) => { out.push(p); for (const c of children.get(p) || []) walk(c); };
  walk(root);
  return out;
}
// CPU nanoseconds used so far by each thread ("pid/tid") under `root`, as the
// scheduler counts them (/proc's stat counts whole 10 ms ticks, which over a
// few seconds of a few % moved a figure by a tenth).
function treeCpu(root) {
  const ns = new Map();
  for (const pid of tree(root)) {
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { continue; }
    for (const tid of tids) {
      try {
        ns.set(`${pid}/${tid}`, Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]));
      } catch (e) { /* gone */ }
    }
  }
  return ns;
}
// % of one core used by the tree over `seconds`: threads that begin meanwhile
// count from their start; ones that end meanwhile, not at all (Chromium's
// threads mostly live as long as their process). `parts` gets the share of each kind of
// process.
async function cpuPercent(pid, seconds, parts = {}) {
  const a = treeCpu(pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const b = treeCpu(pid);
  const wall = Number(process.hrtime.bigint() - t0);
  let used = 0;
  const kinds = new Map();
  for (const [id, t] of b) {
    const d = t - (a.get(id) || 0);
    if (d <= 0) continue;
    used += d;
    const p = Number(id.split('/')[0]);
    if (!kinds.has(p)) kinds.set(p, kind(p));
    const k = kinds.get(p);
    parts[k] = (parts[k] || 0) + (100 * d) / wall;
  }
  return (100 * used) / wall;
}
const showParts = (parts) => Object.entries(parts).filter(([, v]) => v >= 0.05).sort((x, y) => y[1] - x[1])
  .map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');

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

// The wave's steering: the arrows pressed and let go throughout. The floor
// page is given the same keys, so that the browser's own cost of taking
// them (the DevTools protocol, its input routing) counts on both sides.
function steer(page) {
  let on = true;
  const done = (async () => {
    for (let i = 0; on; i++) {
      const k = i % 2 ? 'ArrowLeft' : 'ArrowRight';
      await page.keyboard.down(k);
      await sleep(400);
      await page.keyboard.up(k);
      await sleep(100);
    }
  })();
  return { stop: () => { on = false; return done; } };
}

async function quorvane(browser, base, pid, idle) {
  const { context, page, reqs } = await freshPage(browser);
  // The keys card of a first visit would take the first key.
  await page.evaluateOnNewDocument(() => localStorage.setItem('quorvane.card', 'seen'));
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
  // A fresh context is a first visit: its keys card takes the first key.
  if (await page.evaluate(() => { const c = document.getElementById('card'); return !!c && !c.hidden; })) {
    await page.keyboard.press('Escape');
    await sleep(300);
  }
  // As the native benchmark: god mode, the warp to rung 36 (eight zebs that
  // only march, a wave of some 35 s), the arrows pressed and let go throughout.
  await page.keyboard.press('g');
  await page.keyboard.press('w');
  await sleep(1000);
  // Each step held long enough for the warp's menu to see it (a tap between
  // two of its looks is lost).
  for (let i = 0; i < 35; i++) { await page.keyboard.press('ArrowRight', { delay: 40 }); await sleep(40); }
  await page.keyboard.press('Enter');
  const steering = steer(page);
  await sleep(3000);
  const before = await zebsInShot(page, path.join(SHOTS, 'bench-wave-before.png'));
  // The pictures the program hands over, for the floor page to give again.
  await page.evaluate(() => {
    const give = QV.present;
    QV.given = [];
    QV.present = (rgba, w, h, y0, y1, b) => { QV.given.push([performance.now(), y0, y1]); give(rgba, w, h, y0, y1, b); };
  });
  const parts = {};
  const handed = () => page.evaluate(() => QV.presents.length);
  const emulated = () => page.evaluate(() => (Module._qv_audio_emulated ? Module._qv_audio_emulated() : 0));
  const n0 = await handed(), e0 = await emulated();
  const cpu = (await cpuPercent(pid, CPU_SECONDS, parts)) - idle;
  const fps = ((await handed()) - n0) / CPU_SECONDS;
  const chip = ((await emulated()) - e0) / CPU_SECONDS;
  // The page's own thread (the program, its sound, the page's script) by
  // the sampling profiler, after the whole-browser figure, whose run it
  // would slow.
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.start');
  await sleep(3000);
  const { profile } = await cdp.send('Profiler.stop');
  const after = await zebsInShot(page, path.join(SHOTS, 'bench-wave.png'));
  const given = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return { presents: QV.given, w: c.width, h: c.height, cssW: c.style.width, cssH: c.style.height,
      rate: QV.audio ? QV.audio.sampleRate : 0 };
  });
  await steering.stop();
  await context.close();
  const inWave = before.ok && after.ok;
  if (!inWave) console.log(`  the wave check FAILED: before measuring ${before.why}; after ${after.why} (see ${SHOTS})`);
  const idleNode = new Set(profile.nodes.filter((n) => n.callFrame.functionName === '(idle)').map((n) => n.id));
  const busy = profile.samples.filter((id) => !idleNode.has(id)).length / profile.samples.length;
  return { ...bytes, first: t.first, title: t.title, cpu, thread: 100 * busy, parts, fps, chip, inWave, given };
}

// How many zebs a screenshot of the canvas shows in a row at the top of a
// wave's picture: the top rows of the highest lit band, sampled back to
// 320 x 200, split into runs of lit columns, each a zeb's width and the
// next a zeb's spacing on. `ok` for eight.
async function zebsInShot(page, file) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const clip = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  return zebsIn(PNG.sync.read(Buffer.from(await page.screenshot({ path: file, clip }))));
}

// The count in a decoded PNG of the picture, at any size.
function zebsIn(png) {
  // The picture's pixel (x, y) at its centre in the shot.
  const lit = (x, y) => {
    const sx = Math.min(png.width - 1, Math.floor(((x + 0.5) * png.width) / 320));
    const sy = Math.min(png.height - 1, Math.floor(((y + 0.5) * png.height) / 200));
    const i = 4 * (sy * png.width + sx);
    return png.data[i] + png.data[i + 1] + png.data[i + 2] > 90;
  };
  let top = -1;
  for (let y = 0; y < 200 && top < 0; y++) for (let x = 0; x < 320; x++) if (lit(x, y)) { top = y; break; }
  if (top < 0) return { ok: false, zebs: 0, why: 'a black picture' };
  if (top > 130) return { ok: false, zebs: 0, why: `nothing lit above row ${top}` };
  const runs = [];
  let from = -1;
  for (let x = 0; x <= 320; x++) {
    let on = false;
    for (let y = top; x < 320 && y < Math.min(200, top + 20) && !on; y++) on = lit(x, y);
    if (on && from < 0) from = x;
    if (!on && from >= 0) { runs.push([from, x - from]); from = -1; }
  }
  const zebs = runs.filter(([, w]) => w >= 12 && w <= 34);
  const spaced = zebs.every(([x], i) => i === 0 || Math.abs(x - zebs[i - 1][0] - 37) <= 3);
  const ok = zebs.length === 8 && runs.length === 8 && spaced;
  return { ok, zebs: zebs.length,
    why: ok ? 'eight zebs' : `${runs.length} lit runs in rows ${top}..${top + 19}, ${zebs.length} a zeb's width${spaced ? '' : ', not a zeb\'s spacing apart'}` };
}

// The floor page given the wave's pictures: the same rows at the same times
// through the same canvas path at the same size, silence through Web Audio,
// and the wave's keys.
async function floorPage(browser, base, pid, idle, given) {
  const { context, page } = await freshPage(browser);
  await page.goto(base + 'floor/floor.html');
  await page.evaluate((g) => FLOOR.start(g), { ...given, size: 2048 });
  if (given.rate) await page.keyboard.press('Shift');
  const steering = steer(page);
  await sleep(3000);
  const count = () => page.evaluate(() => FLOOR.presents);
  const n0 = await count();
  const parts = {};
  const cpu = (await cpuPercent(pid, CPU_SECONDS, parts)) - idle;
  const fps = ((await count()) - n0) / CPU_SECONDS;
  await steering.stop();
  const sound = await page.evaluate(() => (FLOOR.audio ? FLOOR.audio.state : 'none'));
  await context.close();
  return { cpu, fps, sound, parts };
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
  fs.rmSync(path.join(SITE, '..', 'bench-web-results.json'), { force: true });
  const roots = { '': SITE, floor: __dirname };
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
  const results = { quorvane: [], floor: [], jsdos: [] };
  let away = [];
  try {
    // Round 0 warms the browser up and is not counted: the first pages a
    // fresh Chromium loads cost its browser process and V8's compiler
    // threads more than later ones do, which only the wave, measured first
    // in its round, would pay.
    for (let round = 0; round <= ROUNDS; round++) {
      const counted = round > 0;
      const name = counted ? `round ${round}` : 'warm-up round (not counted)';
      const blank = await browser.newPage();
      await blank.goto('about:blank');
      await sleep(SETTLE_MS);
      const idleParts = {};
      const idle = await cpuPercent(pid, CPU_SECONDS, idleParts);
      await blank.close();
      const q = await quorvane(browser, base, pid, idle);
      if (counted) results.quorvane.push(q);
      console.log(`${name}: idle tab by process: ${showParts(idleParts)}`);
      console.log(`${name}: wave ${q.cpu.toFixed(1)} % less idle (${q.fps.toFixed(0)} pictures a second, the chip emulated ${q.chip.toFixed(0)} samples a second), page thread ${q.thread.toFixed(1)} %; by process: ${showParts(q.parts)}`);
      if (q.given.presents.length > 1) {
        await sleep(SETTLE_MS);
        const f = await floorPage(browser, base, pid, idle, q.given);
        if (counted) results.floor.push(f);
        console.log(`${name}: floor page ${f.cpu.toFixed(1)} % less idle (${f.fps.toFixed(0)} pictures a second, sound ${f.sound}); by process: ${showParts(f.parts)}`);
      }
      away = away.concat(q.away);
      if (COM) {
        const j = await jsdos(browser, base, pid, idle);
        if (counted) results.jsdos.push(j);
        away = away.concat(j.away);
      }
      console.log(`${name}: idle tab ${idle.toFixed(1)} % of a core`);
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
  const failed = q.filter((r) => !r.inWave).length;
  const inWave = q.filter((r) => r.inWave);
  const floors = results.floor;
  const ratios = q.map((r, i) => (r.inWave && floors[i] ? r.cpu / floors[i].cpu : NaN));
  const m = (rs, k) => median(rs.map((r) => r[k]));
  const rows = [
    { section: 'page', figure: 'page wave', value: m(inWave, 'cpu'), unit: '% core', goal: GOALS.ofFloor,
      goal_is: 'at most', of_floor: true, floor: m(floors, 'cpu'), anchor: m(results.jsdos, 'cpu'),
      ratio: median(ratios),
      what: `all Chromium processes less an idle tab's over ${CPU_SECONDS} s of a wave of eight zebs` +
        ` (checked by screenshot; ${failed} of ${q.length} rounds not in it), ${m(inWave, 'fps').toFixed(0)} pictures a second;` +
        ` the floor page ${m(floors, 'fps').toFixed(0)} a second; each round's ratio ${ratios.map((x) => x.toFixed(2)).join(', ')}` },
    { section: 'page', figure: 'page size to the first frame, gzip', value: m(q, 'wire') / 1024, unit: 'KB',
      goal: GOALS.gzipKB, goal_is: 'at most', of_floor: false, floor: null, anchor: m(results.jsdos, 'wire') / 1024,
      what: `as served; raw ${(m(q, 'raw') / 1024).toFixed(0)} KB` },
    { section: 'page', figure: 'navigation to the first frame', value: m(q, 'first'), unit: 'ms',
      goal: GOALS.firstMs, goal_is: 'at most', of_floor: false, floor: null, anchor: m(results.jsdos, 'first'),
      what: `median of ${q.length}; the title faded in at ${m(q, 'title').toFixed(0)} ms` },
  ];
  console.log(`\n${'figure'.padEnd(36)} ${'value'.padStart(12)} ${'floor'.padStart(12)} ${'goal'.padStart(16)} ${'ratio'.padStart(7)}`);
  let missed = 0;
  for (const r of rows) {
    if (r.ratio === undefined) r.ratio = r.value / r.goal;
    const limit = r.of_floor ? r.goal : 1;
    r.met = Number.isFinite(r.ratio) && r.ratio <= limit && !(r.of_floor && failed > 0);
    if (!r.met) missed++;
    const v = (x) => (x === null || Number.isNaN(x) ? '' : `${x.toFixed(1)} ${r.unit}`);
    const g = r.of_floor ? `<= ${r.goal} x floor` : `<= ${r.goal} ${r.unit}`;
    console.log(`${r.figure.padEnd(36)} ${v(r.value).padStart(12)} ${v(r.floor).padStart(12)} ${g.padStart(16)}` +
      ` ${r.ratio.toFixed(2).padStart(7)}  ${r.met ? 'ok' : 'MISSED'}\n      ${r.what}`);
  }
  console.log(`\n${missed} of the goals MISSED`);
  const machine = `${require('os').cpus().length} CPUs, ${require('os').cpus()[0].model}; Chromium headless`;
  const out = path.join(SITE, '..', 'bench-web-results.json');
  fs.writeFileSync(out, JSON.stringify({ machine, anchor: 'js-dos on retrace.com', floor: 'bare canvas page', rows }, null, 1) + '\n');
  console.log(`written: ${out}`);
  if (failed > 0) process.exitCode = 1;
  console.log(away.length ? `requests away from 127.0.0.1: ${[...new Set(away)].join(' ')}` : 'every request went to 127.0.0.1');
}

let server;
if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
module.exports = { zebsIn };
