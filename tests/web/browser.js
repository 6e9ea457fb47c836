// The system's Chromium, headless, through puppeteer-core; every request
// the page makes is recorded, so a test can tell none left 127.0.0.1.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execSync } = require('child_process');
const puppeteer = require('puppeteer-core');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try { return execSync(`command -v ${name}`, { encoding: 'utf8' }).trim(); } catch (e) { /* next */ }
  }
  throw new Error('no Chromium on PATH (set CHROMIUM)');
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-default-apps', '--disable-extensions', '--mute-audio',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
    userDataDir: profile, protocolTimeout: 120000 });
  browser.on('disconnected', () => { try { fs.rmSync(profile, { recursive: true, force: true }); } catch (e) { /* Chromium may still be writing */ } });
  return browser;
}

// A new page whose requests land in `requests`.
async function openPage(browser, requests, viewport = { width: 1280, height: 800 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => console.error('page error:', e.message));
  return page;
}

// The canvas as RGB: { w, h, rgb: Buffer }.
async function canvasRgb(page) {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array(c.width * c.height * 3);
    for (let i = 0, j = 0; i < d.length; i += 4) { rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2]; }
    let s = '';
    for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return JSON.stringify({ w: c.width, h: c.height, rgb: btoa(s) });
  });
  const o = JSON.parse(b64);
  return { w: o.w, h: o.h, rgb: Buffer.from(o.rgb, 'base64') };
}

// Named checks that run one after the other, each said as ok or FAIL;
// `failures()` counts the failed ones.
function checker() {
  let failed = 0;
  async function check(name, fn) {
    const t0 = Date.now();
    try {
      await fn();
      console.log(`ok   ${name} (${Date.now() - t0} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e.message}`);
    }
  }
  return { check, failures: () => failed };
}

module.exports = { launch, openPage, chromiumPath, canvasRgb, checker };
