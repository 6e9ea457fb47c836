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

module.exports = { launch, openPage, chromiumPath };
