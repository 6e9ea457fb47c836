// Native headless runs of the game, the reference the browser's screens are
// held to: build/quorvane --headless --script ... --shot T:F.png in a
// scratch folder with the data files.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { PNG } = require('pngjs');

// Runs `script`; returns { shots: { T: { w, h, rgb } }, table: Buffer|null }.
function nativeRun(bin, dataDir, { script, shots, until, table }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-native-'));
  try {
    for (const f of ['qorvan.spr', 'qorvan.scn']) fs.copyFileSync(path.join(dataDir, f), path.join(dir, f));
    if (table) fs.writeFileSync(path.join(dir, 'qorvan.hi'), table);
    fs.writeFileSync(path.join(dir, 'run.txt'), script);
    const args = ['--headless', '--script', 'run.txt', '--until', String(until)];
    for (const t of shots) args.push('--shot', `${t}:shot${t}.png`);
    try {
      execFileSync(bin, args, { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    } catch (e) {
      if (e.status !== 0 && e.status !== 124) throw e;
    }
    const out = { shots: {}, table: null };
    for (const t of shots) {
      const png = PNG.sync.read(fs.readFileSync(path.join(dir, `shot${t}.png`)));
      const rgb = Buffer.alloc(png.width * png.height * 3);
      for (let i = 0; i < png.width * png.height; i++) png.data.copy(rgb, 3 * i, 4 * i, 4 * i + 3);
      out.shots[t] = { w: png.width, h: png.height, rgb };
    }
    const hi = path.join(dir, 'qorvan.hi');
    if (fs.existsSync(hi)) out.table = fs.readFileSync(hi);
    return out;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Pixels where two RGB screens differ (all of them when the sizes differ).
function differing(a, b) {
  if (a.w !== b.w || a.h !== b.h) return Math.max(a.w * a.h, b.w * b.h);
  let n = 0;
  for (let i = 0; i < a.w * a.h; i++) {
    if (a.rgb[3 * i] !== b.rgb[3 * i] || a.rgb[3 * i + 1] !== b.rgb[3 * i + 1] ||
        a.rgb[3 * i + 2] !== b.rgb[3 * i + 2]) n++;
  }
  return n;
}

// The table of ten zero scores the high-score run starts from.
function zeroTable() {
  const t = Buffer.alloc(120);
  for (let k = 0; k < 10; k++) t.write(`Zero${k}`, 12 * k, 'latin1');
  return t;
}

module.exports = { nativeRun, differing, zeroTable };
