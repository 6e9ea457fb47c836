// The page as an installed app: its manifest and icons, its service worker,
// a reload with the server gone that still starts the title, and a new build
// taken at the next visit. On a copy of the site, served on a port of its
// own, in a browser context of its own, so the worker stays out of the rest.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve } = require('./serve.js');
const { differing } = require('./reference.js');

const listen = (site, port) => new Promise((resolve) => {
  const s = serve({ '': site }, port, () => resolve(s));
});
function stop(server) {
  if (!server.listening) return Promise.resolve();
  server.closeAllConnections();
  return new Promise((r) => server.close(r));
}

async function offlineChecks(browser, check, site, title, waitForScreen, canvasRgb) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-site-'));
  fs.cpSync(site, copy, { recursive: true });
  let server = await listen(copy, 0);
  const port = server.address().port;
  const base = `http://127.0.0.1:${port}/`;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1024, height: 700 });
  try {
    await check('the manifest names the game, its icons and a landscape fullscreen', async () => {
      await page.goto(base);
      const href = await page.evaluate(() => document.querySelector('link[rel=manifest]').href);
      const m = await (await fetch(href)).json();
      assert.equal(m.name, 'Quorvane');
      assert.ok(['fullscreen', 'standalone'].includes(m.display), m.display);
      assert.match(m.orientation, /^landscape/);
      assert.ok(m.icons.some((i) => i.sizes === '512x512') && m.icons.some((i) => i.sizes === '192x192'));
      for (const i of m.icons) {
        const r = await fetch(new URL(i.src, href));
        assert.equal(r.headers.get('content-type'), 'image/png', i.src);
        const b = Buffer.from(await r.arrayBuffer());
        assert.equal(`${b.readUInt32BE(16)}x${b.readUInt32BE(20)}`, i.sizes, `${i.src}: its size`);
      }
      const icon = await page.evaluate(() => document.querySelector('link[rel=icon]').href);
      assert.equal((await fetch(icon)).status, 200, 'the favicon');
    });

    await check('after one visit the page starts with the server gone; a new build is taken at the next visit', async () => {
      await waitForScreen(page, title, 'the title at the first visit');
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 })
        .catch(() => page.reload());
      await stop(server);
      await page.reload();
      await waitForScreen(page, title, 'the title offline');
      await page.screenshot({ path: path.join(process.env.QV_SHOTS || copy, 'offline-title.png') });
      // It plays offline: past the card, 2 opens the story and Esc leaves it.
      await page.keyboard.press('Escape');
      await page.keyboard.press('2');
      const end = Date.now() + 5000;
      while (differing(await canvasRgb(page), title) < 10000) {
        if (Date.now() > end) throw new Error('offline, 2 did not open the story');
        await new Promise((r) => setTimeout(r, 100));
      }
      await page.keyboard.press('Escape');
      const html = path.join(copy, 'index.html');
      fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<title>Quorvane</title>',
        '<title>Quorvane</title><meta name="qv-build" content="next">'));
      server = await listen(copy, port);
      await page.reload();
      await waitForScreen(page, title, 'the title of the next build');
      assert.equal(await page.evaluate(() => document.querySelector('meta[name=qv-build]')?.content), 'next',
        'the next visit kept the old build');
    });
  } finally {
    await context.close();
    await stop(server);
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

module.exports = { offlineChecks };
