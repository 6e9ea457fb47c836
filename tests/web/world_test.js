// The page with its world table, served by a real quorvane-server (started
// here on a scratch SQLite file, with the built site): a campaign played in
// the page is offered, sent with a name and proven with the score the page's
// PC produced; the table shows it with the name as text; its watch link
// plays the run in the page to its end, against the watcher's table, which
// it leaves alone; a refusal, a cheated run and bad run numbers are said.
// Screenshots land in build-web/shots/.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { launch, openPage, canvasRgb, checker } = require('./browser.js');
const { differing, zeroTable } = require('./reference.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.QV_SITE || path.join(ROOT, 'build-web/site');
const SERVER = process.env.QV_SERVER || path.join(ROOT, 'build/quorvane-server');
const SHOTS = process.env.QV_SHOTS || path.join(ROOT, 'build-web/shots');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { check, failures } = checker();

// quorvane-server on a free port; resolves with its base URL once it listens.
function startServer(dir) {
  const child = spawn(SERVER, ['--listen', '127.0.0.1:0', '--db', path.join(dir, 'world.sqlite'),
    '--site', SITE, '--verifiers', '2'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  return new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      log += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:[0-9]+\/)/.exec(log);
      if (m) resolve({ child, base: m[1], log: () => log });
    });
    child.on('exit', (code) => reject(new Error(`quorvane-server ended with ${code}: ${log}`)));
  });
}

// A campaign played in the live page: begun by `keys` (1 on the title),
// then fire now and then until it is lost and its end is fired past;
// resolves with what the page was handed at its end.
async function playCampaign(page, keys = ['Digit1']) {
  await page.evaluate(() => { QV.lastRun = null; });
  for (const k of keys) { await page.keyboard.press(k); await sleep(1000); }
  const end = Date.now() + 90000;
  while (!(await page.evaluate(() => QV.lastRun))) {
    if (Date.now() > end) throw new Error('the campaign never ended');
    await page.keyboard.press('ControlLeft');
    await sleep(700);
  }
  return page.evaluate(() => QV.lastRun);
}

// The send box's answer to `name`.
async function send(page, name) {
  await page.waitForFunction(() => !document.getElementById('offer').hidden, { timeout: 10000 });
  await page.click('#offer');
  await page.waitForFunction(() => !document.getElementById('send').hidden);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('s-after')).display), 'none',
    'the box shows its closing buttons before a send');
  await page.evaluate((n) => {
    QV.sent = undefined;
    document.getElementById('s-name').value = n;
  }, name);
  await page.click('#s-go');
  await page.waitForFunction(() => QV.sent !== undefined, { timeout: 60000 });
  return page.evaluate(() => ({ sent: QV.sent, said: document.getElementById('s-status').textContent }));
}

async function storedTable(page) {
  return page.evaluate(async () => {
    const d = await new Promise((r) => { const q = indexedDB.open('quorvane'); q.onsuccess = () => r(q.result); });
    const v = await new Promise((r) => { const q = d.transaction('files').objectStore('files').get('qorvan.hi'); q.onsuccess = () => r(q.result); });
    d.close();
    return v ? Array.from(v) : null;
  });
}

async function main() {
  fs.mkdirSync(SHOTS, { recursive: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-world-'));
  const server = await startServer(dir);
  const base = server.base;
  const browser = await launch();
  const NAME = '<b>Zed</b> & "W"';
  let sent = null;
  let campaign = null;
  const others = [];  // rows the table holds after the page's run
  try {
    const page = await openPage(browser, []);
    await page.goto(base);
    await page.waitForFunction(() => QV.presents.length > 0, { timeout: 20000 });
    await page.keyboard.press('Escape');  // the keys card
    // The player's own table, which the runs start from and carry.
    await page.evaluate((b) => QV.saveTable(new Uint8Array(b)), [...zeroTable()]);
    await page.reload();
    await page.waitForFunction(() => QV.presents.length > 0, { timeout: 20000 });

    await check('a refusal is said, and the run may be sent again', async () => {
      const run = await playCampaign(page);
      assert.match(run.replay, new RegExp(`^# table ${zeroTable().toString('hex')}$`, 'm'),
        'the run does not carry the table it started from');
      const r = await send(page, 'x'.repeat(21));
      assert.equal(r.sent.status, 400);
      assert.match(r.said, /^Refused: a name is 1 to 20 printable characters\./);
      await page.screenshot({ path: path.join(SHOTS, 'world-refused.png') });
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.getElementById('offer').hidden), false, 'no offer left');
      campaign = run;
    });

    await check('a finished campaign is offered, sent with a name, and proven with the page\'s score', async () => {
      const run = campaign;
      if (!run) throw new Error('no campaign was played');
      assert.equal(run.cheated, false);
      assert.match(run.replay, new RegExp(`^# score ${run.score}$`, 'm'), 'the replay claims the score');
      const r = await send(page, NAME);
      await page.screenshot({ path: path.join(SHOTS, 'world-sent.png') });
      assert.equal(r.sent.status, 201, JSON.stringify(r.sent.body));
      assert.equal(r.sent.body.score, run.score, 'the server proved another score');
      assert.equal(r.sent.body.rank, 1);
      assert.equal(r.sent.body.name, NAME);
      assert.match(r.said, new RegExp(`Proven: ${run.score} points?, rank 1`));
      assert.equal(await page.evaluate(() => document.getElementById('offer').hidden), true, 'the offer stayed');
      sent = r.sent.body;
    });

    await check('F10 saves the run as a replay file that the server proves the same', async () => {
      if (!campaign) throw new Error('no campaign was played');
      const dl = fs.mkdtempSync(path.join(dir, 'dl-'));
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dl });
      await page.keyboard.press('Escape');  // the send box
      await page.keyboard.press('F10');
      const file = path.join(dl, 'quorvane.replay');
      for (let i = 0; i < 50 && !fs.existsSync(file); i++) await sleep(100);
      const text = fs.readFileSync(file, 'utf8');
      assert.ok(text.startsWith(campaign.replay.split('\n# score')[0]), 'the saved run is not the run sent');
      const res = await fetch(`${base}api/runs?name=saved`, { method: 'POST', body: text,
        headers: { 'Content-Type': 'text/plain' } });
      const body = await res.json();
      assert.ok([200, 201].includes(res.status), JSON.stringify(body));
      assert.equal(body.score, campaign.score);
      // Keys taken after the campaign's end make it a run of its own.
      if (res.status === 201) others.push(['2', 'saved', String(body.score)]);
    });

    await check('the world table shows the best runs, a name as text, each with its watch link', async () => {
      if (!sent) throw new Error('no run was sent');
      await page.click('#open-world');
      await page.waitForFunction(() => QV.world, { timeout: 10000 });
      await sleep(100);
      await page.screenshot({ path: path.join(SHOTS, 'world-table.png') });
      const r = await page.evaluate(() => {
        const rows = [...document.querySelectorAll('#w-table tbody tr')];
        return { cells: rows.map((tr) => [...tr.cells].slice(0, 3).map((c) => c.textContent)),
          href: rows[0]?.querySelector('a')?.getAttribute('href'),
          markup: document.querySelector('#w-table tbody b') !== null,
          paused: document.getElementById('world').hidden === false };
      });
      assert.deepEqual(r.cells, [['1', NAME, String(sent.score)], ...others]);
      assert.equal(r.markup, false, 'a name was taken as markup');
      assert.equal(r.href, `/?run=${sent.id}`);
    });

    await check('watch plays the run to its end with the same score, and the watcher\'s table stays', async () => {
      // The watcher's table, another than the run's, which the run must leave as it is.
      const mine = zeroTable();
      mine.write('Watcher', 0, 'latin1');
      await page.evaluate((b) => QV.saveTable(new Uint8Array(b)), [...mine]);
      await Promise.all([page.waitForNavigation(), page.click('#w-table tbody a')]);
      assert.equal(new URL(page.url()).search, `?run=${sent.id}`);
      await page.waitForFunction(() => QV.presents.length > 0, { timeout: 20000 });
      const hint = await page.evaluate(() => document.getElementById('hint').textContent);
      assert.match(hint, new RegExp(`^Watching run ${sent.id} `));
      const title = await canvasRgb(page);
      await page.keyboard.press('Digit3');  // a watcher's key is not the run's
      await sleep(4000);
      await page.screenshot({ path: path.join(SHOTS, 'world-watch.png') });
      assert.ok(differing(await canvasRgb(page), title) > 10000, 'the run did not leave the title');
      await page.waitForFunction(() => QV.watchEnded === 1, { timeout: 90000 });
      await page.screenshot({ path: path.join(SHOTS, 'world-watch-end.png') });
      const r = await page.evaluate(() => ({ scores: QV.watchScores, saves: QV.saves,
        status: QV.watchStatus, said: document.getElementById('e-what').textContent }));
      assert.deepEqual(r.scores, [sent.score], 'the watched run scored otherwise');
      assert.equal(r.saves, 0, 'the watch wrote the table');
      assert.match(r.said, new RegExp(`Run ${sent.id} of the world table has played out: ${sent.score} points?\\.`));
      assert.deepEqual(Buffer.from(await storedTable(page)), mine);
      // Watch again: the same run from its start, to the same end.
      await page.click('#ended button[data-act="again"]');
      await page.waitForFunction(() => QV.watchEnded === 2, { timeout: 90000 });
      assert.deepEqual(await page.evaluate(() => QV.watchScores), [sent.score, sent.score]);
      assert.equal(await page.evaluate(() => QV.saves), 0, 'watching again wrote the table');
      // Play: the page without the run, a game of the player's own.
      await Promise.all([page.waitForNavigation(), page.click('#ended button[data-act="play"]')]);
      assert.equal(new URL(page.url()).search, '');
    });

    await check('a run from the warp is not sent, and says why', async () => {
      await page.waitForFunction(() => QV.presents.length > 0, { timeout: 20000 });
      await sleep(1500);
      const run = await playCampaign(page, ['KeyW', 'Space']);  // the warp's first level
      assert.equal(run.cheated, true);
      await page.waitForFunction(() => !document.getElementById('offer').hidden, { timeout: 10000 });
      await page.click('#offer');
      const r = await page.evaluate(() => ({ said: document.getElementById('s-status').textContent,
        form: document.getElementById('s-form').hidden }));
      assert.equal(r.form, true, 'a cheated run could be sent');
      assert.match(r.said, /god mode or the warp/);
      await page.keyboard.press('Escape');
    });

    await check('on a phone by touch alone: a campaign, a name typed for the game\'s table, the run sent', async () => {
      const phone = await openPage(browser, [], { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
      await phone.goto(base);
      await phone.waitForFunction(() => QV.presents.length > 0, { timeout: 20000 });
      await sleep(1500);
      await phone.evaluate(() => { QV.lastRun = null; });
      const saves = await phone.evaluate(() => QV.saves);
      await phone.tap('.pad button[data-code="Digit1"]');
      const end = Date.now() + 90000;
      while (!(await phone.evaluate(() => QV.lastRun))) {
        if (Date.now() > end) throw new Error('the campaign never ended');
        await phone.tap('.pad button[data-code="ControlLeft"]');
        await sleep(700);
      }
      await sleep(1500);
      await phone.tap('#kbd');
      await phone.keyboard.type('Thumb');
      await phone.tap('.pad button[data-code="Enter"]');
      await phone.waitForFunction((n) => QV.saves > n, { timeout: 10000 }, saves);
      await phone.screenshot({ path: path.join(SHOTS, 'world-phone-table.png') });
      const table = Buffer.from(await storedTable(phone));
      assert.ok(table.includes(Buffer.from('Thumb')), 'the typed name is not in the table');
      await phone.tap('#offer');
      await phone.waitForFunction(() => !document.getElementById('send').hidden);
      await phone.evaluate(() => { QV.sent = undefined; document.getElementById('s-name').value = ''; });
      await phone.tap('#s-name');
      await phone.keyboard.type('Thumbs');
      await phone.tap('#s-go');
      await phone.waitForFunction(() => QV.sent !== undefined, { timeout: 60000 });
      await phone.screenshot({ path: path.join(SHOTS, 'world-phone-sent.png') });
      const r = await phone.evaluate(() => ({ sent: QV.sent, run: QV.lastRun }));
      assert.equal(r.sent.status, 201, JSON.stringify(r.sent.body));
      assert.equal(r.sent.body.name, 'Thumbs');
      assert.equal(r.sent.body.score, r.run.score);
      await phone.close();
    });

    await check('a run number that is bad or unknown is said, and the page plays', async () => {
      const cases = [
        ['abc', /"run" is not a run's number/],
        ['12345', /Run 12345 cannot be watched: no such run\./],
      ];
      for (const [id, want] of cases) {
        await page.goto(`${base}?run=${id}`);
        await page.waitForFunction(() => QV.presents.length > 0, { timeout: 20000 });
        const r = await page.evaluate(() => ({ shown: document.getElementById('notice').textContent,
          hint: document.getElementById('hint').textContent }));
        assert.match(r.shown, want, id);
        assert.doesNotMatch(r.hint, /Watching/, `${id}: a watch began`);
      }
    });
  } finally {
    await browser.close();
    server.child.kill('SIGTERM');
    await new Promise((r) => server.child.once('exit', r));
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(failures() ? `${failures()} failed` : 'all passed');
  process.exit(failures() ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
