// The browser build in the system's Chromium, headless, against the static
// server: the page loads with no request leaving 127.0.0.1; the title shows;
// the deterministic mode's screens equal the native headless host's at the
// same machine times; a live run plays a wave from synthetic keys, moves the
// gun, enters a name in the table, and the table survives a reload; sound
// runs after the first key; the phone layout keeps its controls and hint off
// the picture. Screenshots land in build-web/shots/.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { serve } = require('./serve.js');
const { launch, openPage, canvasRgb, checker } = require('./browser.js');
const { offlineChecks } = require('./offline_test.js');
const { nativeRun, differing, zeroTable } = require('./reference.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.QV_SITE || path.join(ROOT, 'build-web/site');
const BIN = process.env.QV_BIN || path.join(ROOT, 'build/quorvane');
const DATA = process.env.QV_DATA || path.join(ROOT, 'build-web/data');
const SHOTS = process.env.QV_SHOTS || path.join(ROOT, 'build-web/shots');

const RUNS = {
  wonwave: { script: '5 type g\n5.5 type 1\n7.5 down lctrl\n20 up lctrl\n20.5 press lctrl\n',
    shots: ['9', '12', '20', '22'], until: 23 },
  story: { script: '5 press 2\n26 press esc\n33 press 3\n', shots: ['6', '8', '12', '18', '25', '27'],
    until: 36 },
  hiscore: { script: '5 press 1\n7.5 down right\n8 up right\n8 press lctrl\n16 press rctrl\n' +
    '17 type Quorvane\n18 press enter\n19.5 press space\n21 press 3\n',
    shots: ['9', '15.5', '16.9', '17.8', '19', '20.5'], until: 24, table: zeroTable() },
  title: { script: '9 press 3\n', shots: ['5.5'], until: 12 },
  god: { script: '5 type g\n', shots: ['6'], until: 7 },
  warp: { script: '5 type w\n6.5 press right\n', shots: ['7.5'], until: 8 },
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { check, failures } = checker();

// Waits until the canvas shows `want` exactly; throws with the last difference.
async function waitForScreen(page, want, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let diff = -1;
  while (Date.now() < end) {
    diff = differing(await canvasRgb(page), want);
    if (diff === 0) return;
    await sleep(100);
  }
  throw new Error(`${what}: the page never showed it (${diff} pixels differ at the end)`);
}

// The gun's column: the mean x of lit pixels in the bottom rows.
function gunX(img) {
  let sum = 0, n = 0;
  for (let y = 185; y < 200; y++) {
    for (let x = 0; x < img.w; x++) {
      const i = 3 * (y * img.w + x);
      if (img.rgb[i] + img.rgb[i + 1] + img.rgb[i + 2] > 60) { sum += x; n++; }
    }
  }
  return n ? sum / n : NaN;
}

async function main() {
  fs.mkdirSync(SHOTS, { recursive: true });
  const ref = {};
  for (const [name, run] of Object.entries(RUNS)) ref[name] = nativeRun(BIN, DATA, run);

  const port = await new Promise((resolve) => { server = serve({ '': SITE }, 0, resolve); });
  const base = `http://127.0.0.1:${port}/`;
  const browser = await launch();
  const requests = [];
  try {
    const page = await openPage(browser, requests);

    await check('the title shows, as the native host draws it', async () => {
      await page.goto(base);
      await waitForScreen(page, ref.title.shots['5.5'], 'title', 15000);
      await page.screenshot({ path: path.join(SHOTS, 'desktop-title.png') });
      const first = await page.evaluate(() => performance.getEntriesByName('qv-first-frame').length);
      assert.equal(first, 1);
    });

    await check('no sound before a gesture; the hint is off the picture', async () => {
      assert.equal(await page.evaluate(() => QV.audio), null);
      const r = await page.evaluate(() => {
        const a = document.getElementById('screen').getBoundingClientRect();
        const b = document.getElementById('hint').getBoundingClientRect();
        return { overlap: !(b.bottom <= a.top || b.top >= a.bottom || b.right <= a.left || b.left >= a.right),
          text: document.getElementById('hint').textContent, w: a.width, h: a.height };
      });
      assert.ok(r.text.length > 0, 'a hint shows');
      assert.equal(r.overlap, false, 'the hint covers the picture');
      assert.equal(r.w * 3, r.h * 4, 'the picture is 4:3');
      assert.equal(r.w % 320, 0, 'a whole multiple');
    });

    await check('the keys card: at the first visit only, its key kept from the game, F1 brings it back', async () => {
      const shown = () => page.evaluate(() => !document.getElementById('card').hidden);
      assert.ok(await shown(), 'no card at the first visit');
      await page.screenshot({ path: path.join(SHOTS, 'desktop-card.png') });
      await page.keyboard.press('2');
      assert.equal(await shown(), false, 'a key left the card up');
      await sleep(1500);
      assert.equal(differing(await canvasRgb(page), ref.title.shots['5.5']), 0, 'the key reached the game');
      await page.reload();
      await waitForScreen(page, ref.title.shots['5.5'], 'title after reload', 15000);
      assert.equal(await shown(), false, 'the card came back at the second visit');
      await page.keyboard.press('F1');
      assert.ok(await shown(), 'F1 brought no card');
      await page.keyboard.press('Escape');
      assert.equal(await shown(), false);
    });

    await check('a table stored in the browser is the program\'s file after a reload', async () => {
      await page.evaluate((bytes) => QV.saveTable(new Uint8Array(bytes)), [...zeroTable()]);
      await page.waitForFunction(() => QV.saves === 1, { timeout: 5000 });
      await page.reload();
      await waitForScreen(page, ref.title.shots['5.5'], 'title after reload', 15000);
      const file = await page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')));
      assert.deepEqual(Buffer.from(file), zeroTable());
    });

    await check('the first key starts the sound, and a live wave moves the gun', async () => {
      await page.keyboard.press('1');
      await page.waitForFunction(() => QV.audio && QV.audio.state === 'running', { timeout: 5000 });
      assert.equal(await page.evaluate(() => document.getElementById('hint').textContent), '');
      await sleep(2600);
      const before = gunX(await canvasRgb(page));
      await page.evaluate(() => {
        window.kept = [];
        addEventListener('keydown', (e) => window.kept.push([e.code, e.defaultPrevented]));
      });
      await page.keyboard.down('ArrowRight');
      await sleep(500);
      await page.keyboard.up('ArrowRight');
      await sleep(100);
      const after = gunX(await canvasRgb(page));
      // The keyboard plays: no pad is listened for (the browser would poll them).
      assert.equal(await page.evaluate(() => QV.padsListened), false, 'pads listened for while keys play');
      await page.screenshot({ path: path.join(SHOTS, 'desktop-wave.png') });
      assert.deepEqual(await page.evaluate(() => window.kept[0]), ['ArrowRight', true], 'the browser had the game\'s key too');
      assert.ok(after > before + 20, `the gun went from x ${before} to ${after}`);
      const scrolled = await page.evaluate(() => scrollX + scrollY);
      assert.equal(scrolled, 0, 'the arrows scrolled the page');
    });

    await check('the live wave is lost, a name goes in the table, and it survives a reload', async () => {
      await waitForScreen(page, ref.hiscore.shots['15.5'], 'the end of the campaign', 40000);
      const saves = await page.evaluate(() => QV.saves);
      await page.keyboard.press('ControlRight');
      await waitForScreen(page, ref.hiscore.shots['16.9'], 'the name entry', 5000);
      await page.keyboard.type('Quorvane', { delay: 40 });
      await page.keyboard.press('Enter');
      await waitForScreen(page, ref.hiscore.shots['19'], 'the table with the name', 5000);
      await page.screenshot({ path: path.join(SHOTS, 'desktop-table.png') });
      assert.ok(await page.evaluate(() => QV.lastRun && /^# score [0-9]+$/m.test(QV.lastRun.replay)), 'no run handed over');
      assert.ok(await page.evaluate(() => document.getElementById('offer').hidden), 'a run offered with no server');
      await page.keyboard.press('Space');
      await page.waitForFunction((n) => QV.saves > n, { timeout: 5000 }, saves);
      await page.reload();
      await waitForScreen(page, ref.title.shots['5.5'], 'title after reload', 15000);
      const file = await page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')));
      assert.deepEqual(Buffer.from(file), ref.hiscore.table);
    });

    await check('a hidden tab pauses the game and its sound', async () => {
      await page.keyboard.press('2');  // the story: its bars move at every frame
      await sleep(1500);
      const count = () => page.evaluate(() => QV.presents.length);
      const other = await browser.newPage();
      await other.goto('about:blank');
      await other.bringToFront();
      await page.waitForFunction(() => document.hidden, { timeout: 3000 });
      await sleep(200);
      const hidden = await count();
      await sleep(1000);
      assert.equal(await count(), hidden, 'pictures came while hidden');
      assert.equal(await page.evaluate(() => QV.audio.state), 'suspended');
      await page.bringToFront();
      await other.close();
      await page.waitForFunction(() => !document.hidden, { timeout: 3000 });
      await sleep(500);
      assert.ok(await count() > hidden, 'the story did not go on once shown');
      assert.equal(await page.evaluate(() => QV.audio.state), 'running');
    });

    await check('quitting ends the program, and a key starts it again', async () => {
      await page.keyboard.press('Escape');
      await waitForScreen(page, ref.title.shots['5.5'], 'the title after the story', 10000);
      await page.keyboard.press('3');
      await page.waitForFunction(() => QV.status === 0, { timeout: 10000 });
      await page.keyboard.press('Space');
      await page.waitForFunction(() => QV.status === null, { timeout: 5000 });
      await waitForScreen(page, ref.title.shots['5.5'], 'the title of the next run', 15000);
    });

    await check('the menu stops the PC; restart gives the title and keeps the table; sound and CRT', async () => {
      await page.keyboard.press('2');  // the story: its bars move at every frame
      await sleep(1500);
      await page.keyboard.press('F9');
      assert.ok(await page.evaluate(() => !document.getElementById('menu').hidden), 'F9 opened no menu');
      await sleep(300);
      const n = await page.evaluate(() => QV.presents.length);
      await sleep(800);
      assert.equal(await page.evaluate(() => QV.presents.length), n, 'the PC ran under the menu');
      assert.equal(await page.evaluate(() => QV.audio.state), 'suspended');
      await page.screenshot({ path: path.join(SHOTS, 'desktop-menu.png') });
      // Arrows and Enter drive it: down to the sound, Enter turns it off.
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.getElementById('m-sound').textContent), 'Sound: off');
      await page.click('#menu button[data-act="sound"]');
      await page.click('#menu button[data-act="restart"]');
      await waitForScreen(page, ref.title.shots['5.5'], 'the title after a restart', 15000);
      assert.equal(await page.evaluate(() => QV.audio.state), 'running');
      const file = await page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')));
      assert.deepEqual(Buffer.from(file), ref.hiscore.table, 'the restart lost the table');
      // The CRT look glows the picture it is given; off, the picture is the PC's again.
      await page.keyboard.press('F9');
      await page.click('#menu button[data-act="crt"]');
      await page.keyboard.press('Escape');
      assert.ok(await page.evaluate(() => document.body.classList.contains('crt')));
      await sleep(300);
      await page.screenshot({ path: path.join(SHOTS, 'desktop-crt.png') });
      assert.ok(differing(await canvasRgb(page), ref.title.shots['5.5']) > 10000, 'no glow drawn');
      await page.keyboard.press('F9');
      await page.click('#menu button[data-act="crt"]');
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.body.classList.contains('crt') ||
        !document.getElementById('menu').hidden), false);
      await waitForScreen(page, ref.title.shots['5.5'], 'the title without the CRT look', 3000);
    });

    await check('with no server the world table says there is none, and closing it resumes', async () => {
      await page.click('#open-world');
      await page.waitForFunction(() => /^No world table/.test(document.getElementById('w-status').textContent), { timeout: 5000 });
      const r = await page.evaluate(() => ({ said: document.getElementById('w-status').textContent,
        rows: document.getElementById('w-table').hidden, state: QV.audio.state }));
      assert.match(r.said, /^No world table answers here: this page is served without its server\./);
      assert.equal(r.rows, true, 'a table shows');
      assert.equal(r.state, 'suspended', 'the PC ran under the world table');
      await page.screenshot({ path: path.join(SHOTS, 'desktop-no-world.png') });
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => QV.audio.state === 'running', { timeout: 3000 });
      assert.equal(await page.evaluate(() => document.getElementById('world').hidden), true);
    });

    await check('a pad drives the boxes: Start held opens the menu, the d-pad and A the world table, B closes it', async () => {
      // Pads are listened for again once the keys have rested.
      await page.waitForFunction(() => QV.padsListened, { timeout: 5000 });
      await page.evaluate(() => {
        const pad = { index: 0, connected: true, axes: [0, 0, 0, 0],
          buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
        window.fakePad = pad;
        navigator.getGamepads = () => [pad];
        dispatchEvent(new Event('gamepadconnected'));
      });
      const press = async (b, ms = 100) => {
        await page.evaluate((n) => { fakePad.buttons[n].pressed = true; }, b);
        await sleep(ms);
        await page.evaluate((n) => { fakePad.buttons[n].pressed = false; }, b);
        await sleep(100);
      };
      const open = () => page.evaluate(() => ['menu', 'world'].filter((id) => !document.getElementById(id).hidden));
      await press(9, 900);
      assert.deepEqual(await open(), ['menu'], 'Start held opened no menu');
      const steps = await page.evaluate(() =>
        [...document.querySelectorAll('#menu button, #menu input')].findIndex((b) => b.dataset.act === 'world'));
      for (let i = 0; i < steps; i++) await press(13);
      await press(0);
      assert.deepEqual(await open(), ['world'], 'A on its row opened no world table');
      await press(1);
      assert.deepEqual(await open(), [], 'B left the world table open');
      assert.equal(await page.evaluate(() => QV.audio.state), 'running', 'the PC stayed stopped');
      await page.evaluate(() => { navigator.getGamepads = () => []; });
    });

    await check('export then import gives the same bytes; a file that is no table is refused', async () => {
      const dir = fs.mkdtempSync(path.join(SHOTS, 'dl-'));
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
      await page.keyboard.press('F9');
      await page.click('#menu button[data-act="export"]');
      const file = path.join(dir, 'qorvan.hi');
      for (let i = 0; i < 50 && !fs.existsSync(file); i++) await sleep(100);
      const exported = fs.readFileSync(file);
      assert.deepEqual(exported, ref.hiscore.table, 'the exported file');
      const imports = async (f) => {
        const n = await page.evaluate(() => (QV.toasts || []).length);
        const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#menu button[data-act="import"]')]);
        await chooser.accept([f]);
        await page.waitForFunction((k) => (QV.toasts || []).length > k, { timeout: 5000 }, n);
        return page.evaluate(() => QV.toasts[QV.toasts.length - 1]);
      };
      // Another table in place first, so that the import has something to undo.
      await page.evaluate((b) => { FS.writeFile('/qv/qorvan.hi', new Uint8Array(b)); }, [...zeroTable()]);
      assert.match(await imports(file), /in place/);
      assert.deepEqual(Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')))), exported);
      const bad = path.join(dir, 'notes.txt');
      fs.writeFileSync(bad, 'not a table');
      assert.match(await imports(bad), /not a high-score table/);
      assert.deepEqual(Buffer.from(await page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')))), exported);
      await page.keyboard.press('Escape');
      fs.rmSync(dir, { recursive: true, force: true });
    });

    await check('a replay file chosen in the menu plays in place of the game to its end, the table left alone', async () => {
      const run = RUNS.hiscore;
      const dir = fs.mkdtempSync(path.join(SHOTS, 'replay-'));
      const file = path.join(dir, 'hiscore.replay');
      fs.writeFileSync(file, '# quorvane replay\n# version 1.0\n# game\n# options\n' +
        `# table ${run.table.toString('hex')}\n${run.script}`);
      const junk = path.join(dir, 'notes.txt');
      fs.writeFileSync(junk, 'no replay');
      const choose = async (f) => {
        await page.keyboard.press('F9');
        const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#menu button[data-act="watch-file"]')]);
        await chooser.accept([f]);
      };
      const table = () => page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')));
      const before = { table: await table(), saves: await page.evaluate(() => QV.saves) };
      await choose(junk);
      await page.waitForFunction(() => (QV.toasts || []).some((t) => /"notes.txt" is not a replay/.test(t)), { timeout: 5000 });
      await page.keyboard.press('Escape');
      await choose(file);
      await page.waitForFunction(() => /^Watching the replay "hiscore.replay"/.test(document.getElementById('hint').textContent), { timeout: 10000 });
      await sleep(2000);
      await page.keyboard.press('Digit2');  // the watcher's key is not the replay's
      await page.waitForFunction(() => QV.watchEnded === 1, { timeout: 60000 });
      await page.screenshot({ path: path.join(SHOTS, 'desktop-replay-end.png') });
      const r = await page.evaluate(() => ({ status: QV.watchStatus, campaigns: (QV.watchScores || []).length,
        saves: QV.saves, said: document.getElementById('e-what').textContent }));
      assert.equal(r.status, 0, 'the replay\'s own quit');
      assert.equal(r.campaigns, 1, 'the replay\'s campaign did not end in it');
      assert.match(r.said, /^The replay "hiscore.replay" has played out/);
      assert.equal(r.saves, before.saves, 'the replay saved a table');
      assert.deepEqual(await table(), before.table, 'the replay changed the page\'s table');
      fs.rmSync(dir, { recursive: true, force: true });
    });

    await check('a stored value that is no table is kept aside, and the page plays with an empty table', async () => {
      const junk = [
        ['a string', '"qorvan"'],
        ['too short', 'new Uint8Array(5)'],
        ['an object', '({ bytes: [1, 2, 3] })'],
        ['a number', '42'],
      ];
      for (const [what, value] of junk) {
        await page.evaluate(async (v) => {
          const d = await new Promise((r) => { const q = indexedDB.open('quorvane'); q.onsuccess = () => r(q.result); });
          const tx = d.transaction('files', 'readwrite');
          tx.objectStore('files').put(eval(v), 'qorvan.hi');  // eslint-disable-line no-eval
          await new Promise((r) => { tx.oncomplete = r; });
          d.close();
        }, value);
        await page.reload();
        await waitForScreen(page, ref.title.shots['5.5'], `title after ${what}`, 15000);
        const r = await page.evaluate(async () => {
          const d = await new Promise((res) => { const q = indexedDB.open('quorvane'); q.onsuccess = () => res(q.result); });
          const keys = await new Promise((res) => { const q = d.transaction('files').objectStore('files').getAllKeys(); q.onsuccess = () => res(q.result); });
          d.close();
          let file = true;
          try { FS.readFile('/qv/qorvan.hi'); } catch (e) { file = false; }
          return { keys, file, notices: QV.notices, shown: document.getElementById('notice').textContent };
        });
        assert.equal(r.file, false, `${what}: the program got a table file`);
        assert.ok(!r.keys.includes('qorvan.hi'), `${what}: the junk is still the table`);
        assert.ok(r.keys.some((k) => k.startsWith('qorvan.hi.unusable-')), `${what}: not kept aside (${r.keys})`);
        assert.match(r.shown, /kept aside/, `${what}: the page said nothing`);
      }
      await page.screenshot({ path: path.join(SHOTS, 'desktop-junk-table.png') });
      // A database of another version without the store: given one, and a table is kept again.
      await page.evaluate(async () => {
        await new Promise((r) => { const q = indexedDB.deleteDatabase('quorvane'); q.onsuccess = r; q.onerror = r; });
        const d = await new Promise((r) => {
          const q = indexedDB.open('quorvane', 3);
          q.onupgradeneeded = () => q.result.createObjectStore('other');
          q.onsuccess = () => r(q.result);
        });
        d.close();
      });
      await page.reload();
      await waitForScreen(page, ref.title.shots['5.5'], 'title with a database without its store', 15000);
      assert.match(await page.evaluate(() => QV.notices.join(' ')), /no high-score store/);
      assert.ok(await page.evaluate((b) => QV.saveTable(new Uint8Array(b)), [...zeroTable()]), 'no table kept after');
    });

    await check('a bad parameter is named on the page', async () => {
      await page.goto(`${base}?until=soon&colour=red`);
      await waitForScreen(page, ref.title.shots['5.5'], 'the live title despite the parameters', 15000);
      const shown = await page.evaluate(() => document.getElementById('notice').textContent);
      assert.match(shown, /"until" is read only with script/);
      assert.match(shown, /"colour" is not a parameter/);
      const cases = [
        ['until=soon', /"until" has a bad time 'soon'/],
        ['until=5&shot=1,x', /"shot" has a bad time 'x'/],
        ['until=5&table=zz', /"table" is not a table/],
        ['until=5&speed=2', /"speed" is not a parameter/],
        ['script=' + encodeURIComponent('1 press nokey\n') + '&until=5', /"script"/],
      ];
      for (const [query, want] of cases) {
        const q = query.startsWith('script=') ? query : `script=${encodeURIComponent('5 press 3\n')}&${query}`;
        await page.goto(`${base}?${q}`);
        await page.waitForFunction(() => QV.status !== null, { timeout: 20000 });
        const r = await page.evaluate(() => ({ status: QV.status, shown: document.getElementById('notice').textContent }));
        assert.equal(r.status, 2, `${query}: the run went on`);
        assert.match(r.shown, want, query);
      }
      await page.screenshot({ path: path.join(SHOTS, 'desktop-bad-param.png') });
    });

    for (const name of ['wonwave', 'story', 'hiscore']) {
      await check(`the deterministic ${name} run's screens equal the native host's`, async () => {
        const run = RUNS[name];
        let url = `${base}?script=${encodeURIComponent(run.script)}&shot=${run.shots.join(',')}` +
          `&until=${run.until}`;
        if (run.table) url += `&table=${run.table.toString('hex')}`;
        await page.goto(url);
        await page.waitForFunction(() => QV.status !== null, { timeout: 60000 });
        const got = JSON.parse(await page.evaluate(() => {
          const o = {};
          for (const [k, v] of Object.entries(QV.shots)) {
            let s = '';
            for (let i = 0; i < v.rgb.length; i += 0x8000) s += String.fromCharCode(...v.rgb.subarray(i, i + 0x8000));
            o[k] = { w: v.w, h: v.h, rgb: btoa(s) };
          }
          return JSON.stringify(o);
        }));
        for (const t of run.shots) {
          assert.ok(got[t], `no screen at ${t} s`);
          const shot = { w: got[t].w, h: got[t].h, rgb: Buffer.from(got[t].rgb, 'base64') };
          assert.equal(differing(shot, ref[name].shots[t]), 0, `${t} s: pixels differ`);
        }
      });
    }

    await check('a replay plays against the table it carries and leaves the page\'s alone', async () => {
      const run = RUNS.hiscore;
      const replay = '# quorvane replay\n# version 1.0\n# game\n# options\n' +
        `# table ${run.table.toString('hex')}\n${run.script}`;
      // The watcher's table: ten scores no run beats.
      const theirs = Buffer.alloc(120);
      for (let k = 0; k < 10; k++) { theirs.write(`Best${k}`, 12 * k, 'latin1'); theirs.writeUInt16LE(65535, 12 * k + 10); }
      await page.goto(`${base}?script=${encodeURIComponent(replay)}&shot=${run.shots.join(',')}` +
        `&until=${run.until}&table=${theirs.toString('hex')}`);
      await page.waitForFunction(() => QV.status !== null, { timeout: 60000 });
      for (const t of run.shots) {
        const shot = await page.evaluate((t) => {
          const v = QV.shots[t];
          return v ? { w: v.w, h: v.h, rgb: Array.from(v.rgb) } : null;
        }, t);
        assert.ok(shot, `no screen at ${t} s`);
        assert.equal(differing({ ...shot, rgb: Buffer.from(shot.rgb) }, ref.hiscore.shots[t]), 0, `${t} s: pixels differ`);
      }
      const file = await page.evaluate(() => Array.from(FS.readFile('/qv/qorvan.hi')));
      assert.deepEqual(Buffer.from(file), theirs, 'the replay wrote the page\'s table');
    });

    await check('on a phone: controls and hint off the picture, the text field and the buttons play', async () => {
      const phone = await openPage(browser, requests,
        { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      await phone.goto(base);
      await waitForScreen(phone, ref.title.shots['5.5'], 'title on a phone', 15000);
      for (const [w, h, file] of [[390, 844, 'phone-title.png'], [844, 390, 'phone-landscape.png']]) {
        await phone.setViewport({ width: w, height: h, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
        await sleep(300);
        await phone.screenshot({ path: path.join(SHOTS, file) });
        const r = await phone.evaluate(() => {
          const rect = (el) => el.getBoundingClientRect();
          const a = rect(document.getElementById('screen'));
          const over = (el) => { const b = rect(el); return !(b.bottom <= a.top || b.top >= a.bottom || b.right <= a.left || b.left >= a.right); };
          return { touch: document.body.classList.contains('touch'),
            covered: [...document.querySelectorAll('.pad button')].filter(over).length,
            w: a.width, h: a.height,
            hint: over(document.getElementById('hint')), inside: a.right <= innerWidth && a.bottom <= innerHeight };
        });
        assert.ok(r.touch, 'touch controls shown');
        assert.equal(r.covered, 0, `${w}x${h}: buttons over the picture`);
        assert.equal(r.hint, false, `${w}x${h}: the hint covers the picture`);
        assert.ok(r.inside, `${w}x${h}: the picture leaves the screen`);
        assert.ok(Math.abs(r.w * 3 - r.h * 4) <= 4, `${w}x${h}: the picture is ${r.w} x ${r.h}`);
        if (w > h) assert.ok(r.h >= h - 1, `${w}x${h}: the picture is ${r.h} high, not the screen's height`);
      }
      // Landscape: every screen by touch. G toggles god mode, W opens the
      // warp, the arrow moves its level, a tap on the picture confirms.
      const tapPad = (code) => phone.tap(`.pad button[data-code="${code}"]`);
      await tapPad('KeyG');
      await waitForScreen(phone, ref.god.shots['6'], 'god mode on, by touch', 5000);
      await tapPad('KeyG');
      await tapPad('KeyW');
      await sleep(1500);
      await tapPad('ArrowRight');
      await waitForScreen(phone, ref.warp.shots['7.5'], 'the warp at level 2, by touch', 5000);
      await phone.screenshot({ path: path.join(SHOTS, 'phone-warp.png') });
      const box0 = await (await phone.$('#screen')).boundingBox();
      await phone.touchscreen.tap(box0.x + box0.width / 2, box0.y + box0.height / 2);
      const away0 = Date.now() + 5000;
      while (differing(await canvasRgb(phone), ref.warp.shots['7.5']) < 10000) {
        if (Date.now() > away0) throw new Error('a tap on the warp screen did not start the wave');
        await sleep(100);
      }
      await sleep(2000);
      await phone.screenshot({ path: path.join(SHOTS, 'phone-landscape-wave.png') });
      await phone.evaluate(() => Module._qv_restart());
      await waitForScreen(phone, ref.title.shots['5.5'], 'the title after a restart', 15000);
      await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      await sleep(300);
      // The text field types into the game: "2" there opens the story.
      await phone.tap('#kbd');
      assert.ok(await phone.evaluate(() => document.activeElement === document.getElementById('type')));
      await phone.keyboard.type('2');
      const away = async (what) => {
        const end = Date.now() + 5000;
        while (differing(await canvasRgb(phone), ref.title.shots['5.5']) < 10000) {
          if (Date.now() > end) throw new Error(`${what}: the title stayed`);
          await sleep(100);
        }
      };
      await away('2 in the text field');
      await sleep(2500);
      await phone.screenshot({ path: path.join(SHOTS, 'phone-story.png') });
      await phone.tap('.pad button[data-code="Escape"]');
      await waitForScreen(phone, ref.title.shots['5.5'], 'the title after the story', 10000);
      // The on-screen buttons: 1 starts a wave, the right arrow moves the gun.
      await phone.tap('.pad button[data-code="Digit1"]');
      await away('the 1 button');
      await sleep(2600);
      const before = gunX(await canvasRgb(phone));
      const box = await (await phone.$('.pad button[data-code="ArrowRight"]')).boundingBox();
      await phone.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
      await sleep(500);
      await phone.touchscreen.touchEnd();
      await sleep(100);
      const after = gunX(await canvasRgb(phone));
      await phone.screenshot({ path: path.join(SHOTS, 'phone-wave.png') });
      assert.ok(after > before + 20, `the gun went from x ${before} to ${after}`);
      await phone.close();
    });

    await offlineChecks(browser, check, SITE, ref.title.shots['5.5'], (p, want, what) => waitForScreen(p, want, what, 20000), canvasRgb);

    await check('no request left 127.0.0.1', async () => {
      const away = requests.filter((u) => !u.startsWith(base) && !u.startsWith('data:'));
      assert.deepEqual(away, []);
      assert.ok(requests.some((u) => u.endsWith('.wasm')));
    });
  } finally {
    await browser.close();
    server.close();
  }
  console.log(failures() ? `${failures()} failed` : 'all passed');
  process.exit(failures() ? 1 : 0);
}

let server;
main().catch((e) => { console.error(e); process.exit(1); });
