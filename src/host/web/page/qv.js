// The page around the program: the picture's size, keys, touch and gamepad
// input, sound through Web Audio, the high-score table in IndexedDB, the
// world table of the server that serves the page (its best runs, each to
// watch, and a finished campaign's run to send), and the deterministic
// mode's screens for tests.
'use strict';

const params = new URLSearchParams(location.search);
const scripted = params.has('script');
// ?run=ID: a run of the world table, played instead of a game.
const runId = scripted ? null : params.get('run');
let watching = false;  // the run is being played
// What is watched, as the page names it: a run of the world table, or a replay file.
let watched = runId === null ? '' : `run ${runId} of the world table`;
const canvas = document.getElementById('screen');
const hint = document.getElementById('hint');
const typeField = document.getElementById('type');
// Desynchronized: the canvas hands its frames to the display compositor
// itself instead of through the page's compositor, which costs Chromium a
// third of its time a frame.
const ctx2d = canvas.getContext('2d', { alpha: false, desynchronized: true });

const QV = {
  shots: {},      // deterministic mode: name -> { t, w, h, rgb }
  presents: [],   // [ms since navigation, width] of each picture handed over
  status: null,   // the program's exit status once it ended
  audio: null,    // the AudioContext once sound began
  saves: 0,       // tables written to IndexedDB
};
window.QV = QV;

// ---- the picture

// The program's picture itself, its RGBA in the program's memory (which
// is new each time that memory grows): the canvas copies the changed rows
// straight from it.
let image = null;
let border = -1;
// Rows y0..y1-1 changed. Drawn at once: a frame held for the next display
// refresh (requestAnimationFrame) costs Chromium more than it saves, as the
// program hands over at most one picture a retrace.
QV.present = (rgba, w, h, y0, y1, dac0) => {
  if (!image || image.width !== w || image.height !== h) {
    canvas.width = w;
    canvas.height = h;
    crt.style.setProperty('--rows', h);
    layout();
    y0 = 0;
    y1 = h;
  }
  if (!image || image.width !== w || image.height !== h || image.data.buffer !== rgba.buffer ||
      image.data.byteOffset !== rgba.byteOffset) {
    image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, w * h * 4), w, h);
  }
  if (glowing) {
    glowRows(y0, y1);
    ctx2d.putImageData(glowImage, 0, 0, 0, y0, w, y1 - y0);
  } else {
    ctx2d.putImageData(image, 0, 0, 0, y0, w, y1 - y0);
  }
  if (dac0 !== border) view.style.background = '#' + (border = dac0).toString(16).padStart(6, '0');
  if (QV.presents.length === 0) performance.mark('qv-first-frame');
  if (QV.presents.length < 10000) QV.presents.push([performance.now(), w]);
};

// The picture at 4:3. On a desktop the largest whole multiple of 320 x 240
// that fits, when that fills most of the room, else scaled to fit; with
// touch as large as the screen allows beside the pads (landscape) or above
// them (portrait).
const SIDE = 136;  // the narrowest pad column, in CSS pixels
const view = document.getElementById('view');
const crt = document.getElementById('crt');
// The CRT look's glow, drawn from the picture itself: each row's light
// spread a little to each side (weights 1 2 3 2 1) and added over it as a
// screen blend, so that it costs the page a pass over the rows that changed
// and the compositor nothing.
let glowing = false;
let glowImage = null;
const GLOW = 0.45 / 9;
function glowRows(y0, y1) {
  const w = image.width;
  if (!glowImage || glowImage.width !== w || glowImage.height !== image.height) {
    glowImage = new ImageData(w, image.height);
    y0 = 0;
    y1 = image.height;
  }
  const s = image.data, d = glowImage.data;
  for (let y = y0; y < y1; y++) {
    const row = y * w * 4;
    for (let x = 0; x < w; x++) {
      const i = row + 4 * x;
      const l1 = x > 0 ? i - 4 : i, l2 = x > 1 ? i - 8 : l1;
      const r1 = x < w - 1 ? i + 4 : i, r2 = x < w - 2 ? i + 8 : r1;
      for (let c = 0; c < 3; c++) {
        const v = s[i + c];
        const g = (s[l2 + c] + 2 * s[l1 + c] + 3 * v + 2 * s[r1 + c] + s[r2 + c]) * GLOW;
        d[i + c] = v + g - (v * g) / 255;
      }
      d[i + 3] = 255;
    }
  }
}
function layout() {
  const body = document.body;
  const touch = body.classList.contains('touch');
  let cw;
  if (touch && innerWidth > innerHeight) {
    cw = Math.floor(Math.min(innerHeight * 4 / 3, innerWidth - 2 * SIDE));
    body.style.gridTemplateColumns = `1fr ${cw}px 1fr`;
    body.style.gridTemplateRows = '';
  } else if (touch) {
    cw = Math.floor(Math.min(innerWidth, innerHeight * 0.55 * 4 / 3));
    body.style.gridTemplateColumns = '';
    body.style.gridTemplateRows = `${Math.floor(cw * 3 / 4)}px auto 1fr`;
  } else {
    body.style.gridTemplateColumns = body.style.gridTemplateRows = '';
    const fit = Math.min(view.clientWidth, view.clientHeight * 4 / 3);
    const k = Math.floor(fit / 320);
    cw = k >= 1 && 320 * k >= 0.85 * fit ? 320 * k : fit;
  }
  const w = Math.floor(cw), h = Math.floor(cw * 3 / 4);
  canvas.style.width = crt.style.width = w + 'px';
  canvas.style.height = crt.style.height = h + 'px';
}
addEventListener('resize', layout);
layout();

// ---- the program

let ready = false;
const call = (name, ...args) => (ready ? Module['_' + name](...args) : 0);
// The program's exports are called directly: ccall answers with a promise
// while the program sleeps, which is nearly always.
function withCString(s, fn) {
  const bytes = new TextEncoder().encode(s);
  const p = Module._malloc(bytes.length + 1);
  Module.HEAPU8.set(bytes, p);
  Module.HEAPU8[p + bytes.length] = 0;
  try { return fn(p); } finally { Module._free(p); }
}
function fromCString(p) {
  const heap = Module.HEAPU8;
  let end = p;
  while (heap[end]) end++;
  return new TextDecoder().decode(heap.subarray(p, end));
}
// A key at a KeyboardEvent.code position; true when the PC has it.
const key = (code, down, ch = 0) =>
  ready && withCString(code, (p) => Module._qv_key(p, down ? 1 : 0, ch)) === 1;

QV.done = (status) => {
  QV.status = status;
  if (!scripted) hint.textContent = 'The game has ended. Press a key or tap to play again.';
};
QV.again = () => {
  QV.status = null;
  showHint();
};
QV.shot = (name, t, rgb, w, h) => { QV.shots[name] = { t, w, h, rgb }; };

// ---- what the page says: a bad parameter, a table it could not use

const noticeBox = document.getElementById('notice');
QV.notices = [];
function notice(text) {
  QV.notices.push(text);
  const line = document.createElement('div');
  line.textContent = text;
  noticeBox.append(line);
  console.warn(text);
}
QV.badParam = (name, why) => notice(`The address's parameter "${name}" ${why}.`);

// ---- the high-score table, kept in IndexedDB: one value, the file's bytes,
// replaced whole by each put; a value that is no table is moved aside.

const TABLE = 'qorvan.hi';
const TABLE_FILE = '/qv/' + TABLE;
const TABLE_BYTES = 120;
const STORE = 'files';
const request = (req) => new Promise((resolve, reject) => {
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
});
const finished = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve();
  tx.onerror = tx.onabort = () => reject(tx.error || new Error('the transaction was aborted'));
});
function openAt(version) {
  return new Promise((resolve, reject) => {
    const req = version ? indexedDB.open('quorvane', version) : indexedDB.open('quorvane');
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}
// The database, given its store when it has none; null when the browser keeps none.
async function openDb() {
  try {
    let d = await openAt();
    if (!d.objectStoreNames.contains(STORE)) {
      const next = d.version + 1;
      d.close();
      d = await openAt(next);
      notice('The browser\'s database held no high-score store; the game starts with an empty table.');
    }
    d.onversionchange = () => d.close();
    return d;
  } catch (e) {
    notice(`The browser keeps no high-score table here (${e.message || e}); scores last this visit only.`);
    return null;
  }
}
const db = scripted ? Promise.resolve(null) : openDb();

// The bytes of a stored value, or why it is no table.
function tableBytes(v) {
  let bytes = null;
  if (v instanceof Uint8Array) bytes = v;
  else if (v instanceof ArrayBuffer) bytes = new Uint8Array(v);
  else return { why: `a ${v === null ? 'null' : Array.isArray(v) ? 'list' : typeof v}, not bytes` };
  if (bytes.length !== TABLE_BYTES) return { why: `${bytes.length} bytes, not ${TABLE_BYTES}` };
  return { bytes };
}
async function loadTable() {
  const d = await db;
  if (!d) return null;
  try {
    const tx = d.transaction(STORE, 'readwrite');
    const files = tx.objectStore(STORE);
    const v = await request(files.get(TABLE));
    if (v === undefined) return null;
    const t = tableBytes(v);
    if (t.bytes) return t.bytes;
    const aside = `${TABLE}.unusable-${new Date().toISOString()}`;
    files.put(v, aside);
    files.delete(TABLE);
    await finished(tx);
    notice(`The stored high-score table could not be used (${t.why}); it is kept aside as "${aside}" ` +
      'and the game starts with an empty table.');
  } catch (e) {
    notice(`The stored high-score table could not be read (${e.message || e}); the game starts with an empty table.`);
  }
  return null;
}
// The program hands over only whole tables; one put replaces the stored one whole.
QV.saveTable = async (bytes) => {
  if (bytes.length !== TABLE_BYTES) {
    notice(`A high-score table of ${bytes.length} bytes was not kept.`);
    return false;
  }
  const d = await db;
  if (!d) return false;
  try {
    const tx = d.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).put(bytes, TABLE);
    await finished(tx);
    QV.saves++;
    return true;
  } catch (e) {
    notice(`The high-score table could not be kept in this browser (${e.message || e}).`);
    return false;
  }
};

// ---- the table as a file, to carry it to another browser

// The table as the program has it now, else as stored; null when there is none.
async function currentTable() {
  if (ready) {
    try { return FS.readFile(TABLE_FILE); } catch (e) { /* no file yet */ }
  }
  const d = await db;
  if (!d) return null;
  try {
    const t = tableBytes(await request(d.transaction(STORE).objectStore(STORE).get(TABLE)));
    return t.bytes || null;
  } catch (e) {
    return null;
  }
}
async function exportTable() {
  const bytes = await currentTable();
  if (!bytes) { toast('No table yet: the first game\'s end writes it'); return; }
  download(TABLE, new Blob([bytes], { type: 'application/octet-stream' }));
  toast(`The table is saved as ${TABLE}`);
}
// The run so far as a replay file, as the desktop's F10 saves it.
function download(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}
function saveRun() {
  const text = ready ? fromCString(Module._qv_replay_text()) : '';
  if (!text) { toast(watching ? 'A watched run is the server\'s: it is not saved here' : 'No run to save yet'); return; }
  download('quorvane.replay', new Blob([text], { type: 'text/plain' }));
  toast('The run so far is saved as quorvane.replay');
}
const importField = document.getElementById('import');
importField.addEventListener('change', async () => {
  const f = importField.files[0];
  importField.value = '';
  if (!f) return;
  if (f.size !== TABLE_BYTES) {
    toast(`"${f.name}" is not a high-score table: a table is ${TABLE_BYTES} bytes, that file ${f.size}`);
    return;
  }
  const bytes = new Uint8Array(await f.arrayBuffer());
  if (ready) {
    // Whole or not at all: the program may read the file at any moment.
    FS.writeFile(TABLE_FILE + '.new', bytes);
    FS.rename(TABLE_FILE + '.new', TABLE_FILE);
  }
  await QV.saveTable(bytes);
  toast(`The table from "${f.name}" is in place`);
});

// ---- the player's choices, kept in the browser

const prefs = {
  get(k, d) { try { const v = localStorage.getItem('quorvane.' + k); return v === null ? d : v; } catch (e) { return d; } },
  set(k, v) { try { localStorage.setItem('quorvane.' + k, String(v)); } catch (e) { /* kept this visit only */ } },
};
let volume = Math.max(0, Math.min(100, Number(prefs.get('volume', 80)) || 0));
let muted = prefs.get('muted', '0') === '1';

const toastBox = document.getElementById('toast');
let toastTimer = 0;
function toast(text) {
  QV.toasts = (QV.toasts || []).concat(text);
  toastBox.textContent = text;
  toastBox.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { toastBox.hidden = true; }, 2500);
}

// ---- sound: it may begin only from a user's gesture

let node = null;
let gain = null;
function applyVolume() {
  if (gain) gain.gain.value = muted ? 0 : (volume / 100) ** 2;
  document.getElementById('m-sound').textContent = `Sound: ${muted ? 'off' : 'on'}`;
  document.getElementById('m-volume').value = volume;
}
function setSound(newMuted, newVolume) {
  muted = newMuted;
  volume = Math.max(0, Math.min(100, newVolume));
  prefs.set('muted', muted ? 1 : 0);
  prefs.set('volume', volume);
  applyVolume();
}
function startSound() {
  if (scripted) return;
  if (QV.audio) {
    if (QV.audio.state === 'suspended' && !document.hidden && !paused()) QV.audio.resume();
    return;
  }
  if (!ready) { pendingSound = true; return; }
  const rate = call('qv_audio_rate');
  const Ctx = window.AudioContext || window.webkitAudioContext;
  if (!Ctx) return;
  let ac;
  try { ac = new Ctx({ sampleRate: rate, latencyHint: 'interactive' }); } catch (e) { ac = new Ctx(); }
  const size = 2048;
  // The chip's samples for one buffer, resampled when the device runs at another rate.
  const frames = Math.round(size * rate / ac.sampleRate);
  node = ac.createScriptProcessor(size, 0, 1);
  node.onaudioprocess = (e) => {
    const out = e.outputBuffer.getChannelData(0);
    const p = call('qv_audio_render', frames);
    if (!p) { out.fill(0); return; }
    const src = Module.HEAP16.subarray(p >> 1, (p >> 1) + frames);
    if (frames === size) {
      for (let i = 0; i < size; i++) out[i] = src[i] / 32768;
    } else {
      for (let i = 0; i < size; i++) out[i] = src[Math.min(frames - 1, Math.floor(i * frames / size))] / 32768;
    }
  };
  gain = ac.createGain();
  node.connect(gain);
  gain.connect(ac.destination);
  applyVolume();
  call('qv_audio_begin', frames);
  ac.onstatechange = showHint;
  QV.audio = ac;
  if (paused()) ac.suspend();
  else ac.resume().then(showHint, showHint);
}
let pendingSound = false;
const soundOn = () => QV.audio && QV.audio.state === 'running';
function showHint() {
  if (QV.status !== null && !scripted) return;
  if (scripted) hint.textContent = 'Scripted run';
  else if (watching) hint.textContent = `Watching ${watched}` + (soundOn() ? '' : ': click or tap for sound');
  else if (!soundOn()) hint.textContent = 'Click, tap or press a key for sound';
  else hint.textContent = '';
}

// ---- the PC stops while the page is hidden or its menu is open

const menu = document.getElementById('menu');
const card = document.getElementById('card');
const worldBox = document.getElementById('world');
const sendBox = document.getElementById('send');
const endedBox = document.getElementById('ended');
// The boxes that stop the PC while they are open.
const dialogs = [menu, worldBox, sendBox];
const paused = () => document.hidden || dialogs.some((d) => !d.hidden);
let wasPaused = false;
function updatePause() {
  const p = paused();
  if (p === wasPaused) return;
  wasPaused = p;
  if (p) releaseAll();
  call('qv_pause', p ? 1 : 0);
  if (QV.audio) { if (p) QV.audio.suspend(); else QV.audio.resume(); }
}
document.addEventListener('visibilitychange', updatePause);

// ---- the keys card: at the first visit, and F1 at any time

function showCard() { card.hidden = false; }
function hideCard() {
  card.hidden = true;
  prefs.set('card', 'seen');
}
if (!scripted && runId === null && prefs.get('card', '') !== 'seen') showCard();

// ---- the menu

const menuItems = () => [...menu.querySelectorAll('button, input')];
function openMenu() {
  if (scripted || !menu.hidden) return;
  hideCard();
  menu.hidden = false;
  updatePause();
  menuItems()[0].focus();
}
function closeMenu() {
  if (menu.hidden) return;
  menu.hidden = true;
  document.activeElement?.blur?.();
  updatePause();
}
function moveMenu(d, items = menuItems()) {
  if (!items.length) return;
  const i = items.indexOf(document.activeElement);
  items[(i + d + items.length) % items.length].focus();
}
const crtOn = () => document.body.classList.contains('crt');
function setCrt(on) {
  document.body.classList.toggle('crt', on);
  glowing = on;
  // The whole picture again, with or without its glow; the program hands it
  // again once its memory has grown since.
  if (image && image.data.length === 0) {
    call('qv_repeat');
  } else if (image) {
    if (on) glowRows(0, image.height);
    ctx2d.putImageData(on ? glowImage : image, 0, 0);
  }
  document.getElementById('m-crt').textContent = `CRT look: ${on ? 'on' : 'off'}`;
  prefs.set('crt', on ? 1 : 0);
}
setCrt(prefs.get('crt', '0') === '1');
const actions = {
  resume: closeMenu,
  restart: () => { closeMenu(); call('qv_restart'); },
  sound: () => setSound(!muted, volume),
  full: () => toggleFullscreen(),
  crt: () => setCrt(!crtOn()),
  card: () => { closeMenu(); showCard(); },
  world: () => openWorld(),
  'world-close': () => closeBox(worldBox),
  'send-close': () => closeBox(sendBox),
  'send-world': () => openWorld(),
  play: () => { location.href = location.pathname; },
  again: () => { endedBox.hidden = true; call('qv_restart'); showHint(); },
  export: () => exportTable(),
  'save-run': () => saveRun(),
  'watch-file': () => replayField.click(),
  import: () => importField.click(),
};
for (const b of document.querySelectorAll('.over button[data-act]')) {
  b.addEventListener('click', () => actions[b.dataset.act]());
}
document.getElementById('m-volume').addEventListener('input', (e) => setSound(false, Number(e.target.value)));
for (const id of ['open-menu', 'pad-menu']) {
  document.getElementById(id).addEventListener('click', (e) => { e.preventDefault(); openMenu(); });
}
applyVolume();

// ---- keys, by position, with the character they type; the host's keys
// (F1 card, F9 menu, F11 fullscreen, F6/F7/F8 sound) never reach the PC

const held = new Set();
function layoutChar(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return 0;
  if (e.code.startsWith('Digit') || e.code.startsWith('Numpad')) return 0;
  if (e.key.length !== 1) return 0;
  const c = e.key.charCodeAt(0);
  return c >= 32 && c <= 126 ? c : 0;
}
const HOST_KEYS = {
  F1: () => showCard(),
  F9: () => openMenu(),
  Pause: () => openMenu(),
  F11: () => toggleFullscreen(),
  F10: () => saveRun(),
  F6: () => { setSound(!muted, volume); toast(muted ? 'Sound off' : 'Sound on'); },
  F7: () => { setSound(false, volume - 10); toast(`Volume ${volume} %`); },
  F8: () => { setSound(false, volume + 10); toast(`Volume ${volume} %`); },
};
// Keys the card took: their release is the card's too.
const eaten = new Set();
addEventListener('keydown', (e) => {
  startSound();
  if (e.target === typeField) return;
  // The world's boxes take the keys as a page does: Tab, Enter, typing.
  const box = [worldBox, sendBox, endedBox].find((d) => !d.hidden);
  if (box) {
    if (e.code === 'Escape') { e.preventDefault(); if (box === endedBox) actions.play(); else closeBox(box); }
    return;
  }
  if (!menu.hidden) {
    if (e.code === 'Escape' || e.code === 'F9' || e.code === 'Pause') { e.preventDefault(); closeMenu(); }
    else if (e.code === 'ArrowDown' || e.code === 'ArrowUp') {
      if (!(e.target instanceof HTMLInputElement && e.target.type === 'range')) {
        e.preventDefault();
        moveMenu(e.code === 'ArrowDown' ? 1 : -1);
      }
    }
    return;
  }
  if (!card.hidden && !scripted) {
    e.preventDefault();
    if (!e.repeat) { eaten.add(e.code); hideCard(); }
    return;
  }
  if (eaten.has(e.code)) { e.preventDefault(); return; }
  if (HOST_KEYS[e.code]) {
    e.preventDefault();
    if (!e.repeat) HOST_KEYS[e.code]();
    return;
  }
  if (key(e.code, true, layoutChar(e))) {
    held.add(e.code);
    e.preventDefault();
    keyboardPlays();
  }
});
addEventListener('keyup', (e) => {
  if (eaten.delete(e.code)) { e.preventDefault(); return; }
  if (e.target === typeField || HOST_KEYS[e.code]) return;
  if (key(e.code, false)) {
    held.delete(e.code);
    e.preventDefault();
    keyboardPlays();
  }
});
// Keys held when the page loses the keyboard would never come up.
function releaseAll() {
  for (const code of held) key(code, false);
  held.clear();
  for (const code of Object.keys(virtualHeld)) { virtualHeld[code] = 0; key(code, false); }
}
addEventListener('blur', releaseAll);
addEventListener('pointerdown', startSound);
addEventListener('touchstart', startSound, { passive: true });

// Touch, gamepad and on-screen keys share counts, so that two sources
// holding one key let it go only when both have.
const virtualHeld = {};
function virtualKey(code, down) {
  const n = (virtualHeld[code] || 0) + (down ? 1 : -1);
  if (n < 0) return;
  virtualHeld[code] = n;
  if (down && n === 1) key(code, true);
  if (!down && n === 0) key(code, false);
}
const TAP_MS = 60;
function tapKey(code, after = 0) {
  setTimeout(() => { virtualKey(code, true); setTimeout(() => virtualKey(code, false), TAP_MS); }, after);
}

// ---- touch

function useTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  layout();
}
if (matchMedia('(pointer: coarse)').matches) useTouch();
addEventListener('touchstart', useTouch, { passive: true });
for (const b of document.querySelectorAll('.pad button[data-code]')) {
  const code = b.dataset.code;
  let on = false;
  const down = (e) => {
    e.preventDefault();
    startSound();
    if (!card.hidden) { hideCard(); return; }
    if (!on) { on = true; b.classList.add('down'); virtualKey(code, true); }
  };
  const up = (e) => { e.preventDefault(); if (on) { on = false; b.classList.remove('down'); virtualKey(code, false); } };
  b.addEventListener('pointerdown', down);
  b.addEventListener('pointerup', up);
  b.addEventListener('pointercancel', up);
  b.addEventListener('pointerleave', up);
}
// A tap on the picture fires, and then is the key that the screens waiting
// for one take (Space: it confirms the warp, ends the story and the tables).
// One after the other: Space with Ctrl held types nothing.
view.addEventListener('pointerdown', (e) => {
  if (e.target !== canvas && e.target !== view && e.target !== card && !card.contains(e.target)) return;
  e.preventDefault();
  if (!card.hidden) { hideCard(); return; }
  if (!menu.hidden) return;
  if (QV.status !== null) { tapKey('Space'); return; }
  tapKey('ControlLeft');
  tapKey('Space', TAP_MS + 40);
});
for (const el of [view, document.body]) el.addEventListener('dblclick', (e) => e.preventDefault());

// The text field brings up the on-screen keyboard for typing a name.
document.getElementById('kbd').addEventListener('pointerdown', (e) => {
  e.preventDefault();
  typeField.focus();
});
typeField.addEventListener('input', (e) => {
  if (e.inputType === 'deleteContentBackward') {
    tapKey('Backspace');
  } else if (e.data) {
    for (const c of e.data) {
      const n = c.charCodeAt(0);
      if (n >= 32 && n <= 126) call('qv_type', n);
    }
  }
  typeField.value = ' ';
});
typeField.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') { e.preventDefault(); tapKey('Enter'); typeField.blur(); }
  if (e.key === 'Escape') { e.preventDefault(); tapKey('Escape'); typeField.blur(); }
});

// ---- fullscreen

const full = document.getElementById('full');
if (!document.fullscreenEnabled) {
  full.style.display = 'none';
  document.getElementById('m-full').style.display = 'none';
}
function toggleFullscreen() {
  if (!document.fullscreenEnabled) return;
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}
full.addEventListener('click', toggleFullscreen);
document.addEventListener('fullscreenchange', () => setTimeout(layout, 50));

// ---- gamepads: d-pad and left stick the grey arrows, A B X Y Ctrl, Start 1
// (held, the menu), Back Enter; in the menu the d-pad moves, A chooses, B closes

const PAD = { 12: 'ArrowUp', 13: 'ArrowDown', 14: 'ArrowLeft', 15: 'ArrowRight', 0: 'ControlLeft',
  1: 'ControlLeft', 2: 'ControlLeft', 3: 'ControlLeft', 8: 'Enter' };
const START = 9, START_HOLD_MS = 600;
const STICK_ON = 16000 / 32767, STICK_OFF = 10000 / 32767;
const padState = new Map();  // 'index:button' -> pressed
let startDown = 0;
function padMenu(id, on) {
  if (!on) return;
  if (id === '12' || id === 'u') moveMenu(-1);
  else if (id === '13' || id === 'd') moveMenu(1);
  else if (id === '0') document.activeElement?.click?.();
  else if (id === '1' || id === String(START)) closeMenu();
}
// The world's boxes by pad: the d-pad moves among what can be chosen, A
// chooses, B closes (a watched run's end: plays).
function padBox(box, id, on) {
  if (!on) return;
  const items = [...box.querySelectorAll('button, a, input')].filter((e) => e.offsetParent !== null && !e.disabled);
  if (['12', '14', 'u', 'l'].includes(id)) moveMenu(-1, items);
  else if (['13', '15', 'd', 'r'].includes(id)) moveMenu(1, items);
  else if (id === '0') document.activeElement?.click?.();
  else if (id === '1') { if (box === endedBox) actions.play(); else closeBox(box); }
}
function pollPads() {
  const pads = navigator.getGamepads ? navigator.getGamepads() : [];
  let any = false;
  for (const p of pads) {
    if (!p) continue;
    any = true;
    const set = (id, on, code) => {
      const k = p.index + ':' + id;
      if (!!padState.get(k) === on) return;
      padState.set(k, on);
      startSound();
      if (!card.hidden && on) { hideCard(); return; }
      const box = [worldBox, sendBox, endedBox].find((d) => !d.hidden);
      if (box) { padBox(box, String(id), on); return; }
      if (!menu.hidden) { padMenu(String(id), on); return; }
      if (code) virtualKey(code, on);
    };
    for (const [b, code] of Object.entries(PAD)) {
      if (p.buttons[b]) set(b, p.buttons[b].pressed, code);
    }
    const s = p.buttons[START];
    if (s) {
      const k = p.index + ':' + START;
      if (s.pressed && !padState.get(k)) startDown = performance.now();
      if (s.pressed && startDown && performance.now() - startDown >= START_HOLD_MS && menu.hidden) {
        startDown = 0;
        openMenu();
      }
      if (!s.pressed && padState.get(k) && startDown && menu.hidden) tapKey('Digit1');
      if (!s.pressed) startDown = 0;
      set(START, s.pressed, null);
    }
    const x = p.axes[0] || 0, y = p.axes[1] || 0;
    const stick = (id, v, code) => {
      const on = !!padState.get(p.index + ':' + id);
      set(id, on ? v > STICK_OFF : v > STICK_ON, code);
    };
    stick('l', -x, 'ArrowLeft');
    stick('r', x, 'ArrowRight');
    stick('u', -y, 'ArrowUp');
    stick('d', y, 'ArrowDown');
  }
  if (any) requestAnimationFrame(pollPads);
  else polling = false;
}
let polling = false;
function padConnected() {
  if (!polling) { polling = true; requestAnimationFrame(pollPads); }
}
// While the page listens for a pad, the browser polls every pad (Chromium
// at 250 Hz, about a percent of a core here). So while the keyboard plays
// and no pad is in use, no pad is listened for: a pad's first press is
// seen once the keys have rested PAD_REST_MS.
const PAD_REST_MS = 2000;
let padRest = 0;
QV.padsListened = false;
function listenForPads(on) {
  if (on === QV.padsListened) return;
  QV.padsListened = on;
  if (on) addEventListener('gamepadconnected', padConnected);
  else removeEventListener('gamepadconnected', padConnected);
}
function keyboardPlays() {
  clearTimeout(padRest);
  if (polling) return;
  listenForPads(false);
  padRest = setTimeout(() => listenForPads(true), PAD_REST_MS);
}
listenForPads(true);

// ---- the world table: the server's best runs, each to watch, and a
// finished campaign's run sent with a name. The page also works from a
// plain static server, which has no table: then it says so.

const API = new URL('api/', location.href);
const worldStatus = document.getElementById('w-status');
const worldTable = document.getElementById('w-table');
const sendStatus = document.getElementById('s-status');
const sendForm = document.getElementById('s-form');
const sendName = document.getElementById('s-name');
const offer = document.getElementById('offer');
const points = (n) => `${n} point${Number(n) === 1 ? '' : 's'}`;
const watchUrl = (id) => `${location.pathname}?run=${encodeURIComponent(id)}`;

function openBox(box) {
  for (const d of [menu, worldBox, sendBox]) if (d !== box) d.hidden = true;
  hideCard();
  box.hidden = false;
  updatePause();
}
function closeBox(box) {
  box.hidden = true;
  document.activeElement?.blur?.();
  updatePause();
}

// The JSON of an answer from the table's API, or an error saying why there
// is none (`none` set when no table's server answers at all).
const noWorld = (why) => Object.assign(new Error(why), { none: true });
async function askWorld(path, init) {
  let res;
  try {
    res = await fetch(new URL(path, API), { cache: 'no-store', ...init });
  } catch (e) {
    throw noWorld('the server cannot be reached');
  }
  const json = (res.headers.get('content-type') || '').startsWith('application/json');
  const body = json ? await res.json().catch(() => null) : null;
  if (!json || body === null || typeof body !== 'object') throw noWorld('this page is served without its server');
  return { status: res.status, body, retry: res.headers.get('retry-after') };
}

let worldAsked = 0;
async function openWorld() {
  openBox(worldBox);
  worldBox.querySelector('button[data-act="world-close"]').focus();
  const asked = ++worldAsked;
  worldStatus.textContent = 'Asking the server\u2026';
  worldTable.hidden = true;
  let entries;
  try {
    const { status, body } = await askWorld('table?limit=100');
    if (status !== 200 || !Array.isArray(body.entries)) throw new Error(body.error || `the server answered ${status}`);
    entries = body.entries;
  } catch (e) {
    if (asked !== worldAsked) return;
    worldStatus.textContent = e.none ? `No world table answers here: ${e.message}. The scores stay in this browser.` :
      `The world table cannot be shown: ${e.message}.`;
    return;
  }
  if (asked !== worldAsked) return;
  QV.world = entries;
  const rows = worldTable.tBodies[0];
  rows.replaceChildren();
  for (const r of entries) {
    const tr = document.createElement('tr');
    // Names are the players' own text: shown as text, never as markup.
    for (const v of [r.rank, r.name, r.score, String(r.at).slice(0, 10)]) {
      const td = document.createElement('td');
      td.textContent = String(v);
      tr.append(td);
    }
    const td = document.createElement('td');
    const a = document.createElement('a');
    a.className = 'button';
    a.href = watchUrl(r.id);
    a.textContent = 'Watch';
    td.append(a);
    tr.append(td);
    rows.append(tr);
  }
  worldStatus.textContent = entries.length === 0 ? 'No run is in the table yet: finish a campaign and send it.' :
    entries.length === 1 ? 'The best run, proven by the server playing it.' :
    `The best ${entries.length} runs, each proven by the server playing it.`;
  worldTable.hidden = entries.length === 0;
}
document.getElementById('open-world').addEventListener('click', (e) => { e.preventDefault(); openWorld(); });

// The run so far, as the program hands it over at each campaign's end.
let lastRun = null;
// Whether a world table answers here; asked again until one has.
let worldHere = null;
function worldAnswers() {
  worldHere = worldHere || askWorld('table?limit=1').then((r) => r.status === 200, () => false)
    .then((yes) => { if (!yes) worldHere = null; return yes; });
  return worldHere;
}
// Sending is the player's choice: the offer waits in the bar.
QV.campaign = (score, cheated, replay) => {
  lastRun = { score, cheated, replay, sent: false };
  QV.lastRun = lastRun;
  worldAnswers().then((yes) => {
    if (!yes || lastRun.replay !== replay) return;
    offer.textContent = `Send the run (${score})`;
    offer.hidden = false;
  });
};
offer.addEventListener('click', (e) => { e.preventDefault(); openSend(); });
function openSend() {
  if (!lastRun) return;
  openBox(sendBox);
  document.getElementById('s-score').textContent = String(lastRun.score);
  document.getElementById('s-after').hidden = true;
  sendStatus.textContent = lastRun.cheated ?
    'This run had god mode or the warp: the world table takes only runs without them.' : '';
  sendForm.hidden = lastRun.cheated;
  if (lastRun.cheated) { document.getElementById('s-after').hidden = false; return; }
  sendName.value = prefs.get('name', '');
  sendName.focus();
}
sendForm.addEventListener('submit', async (e) => {
  e.preventDefault();
  const run = lastRun;
  const name = sendName.value;
  if (!run || !name) return;
  const go = document.getElementById('s-go');
  go.disabled = true;
  sendStatus.textContent = 'Sending: the server plays the run to prove it\u2026';
  try {
    const { status, body, retry } = await askWorld(`runs?name=${encodeURIComponent(name)}`,
      { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: run.replay });
    if ((status === 200 || status === 201) && body.id !== undefined) {
      prefs.set('name', name);
      run.sent = true;
      offer.hidden = true;
      sendForm.hidden = true;
      sendStatus.replaceChildren(`Proven: ${points(body.score)}, rank ${body.rank} in the world. `);
      const a = document.createElement('a');
      a.href = watchUrl(body.id);
      a.textContent = 'Watch it';
      sendStatus.append(a);
    } else {
      const why = typeof body.error === 'string' ? body.error : `the server answered ${status}`;
      sendStatus.textContent = `Refused: ${why}.` + (retry ? ` Try again in ${retry} s.` : '');
    }
    QV.sent = { status, body };
  } catch (err) {
    sendStatus.textContent = `The run cannot be sent: ${err.message}.`;
    QV.sent = { status: 0, body: { error: err.message } };
  } finally {
    go.disabled = false;
    document.getElementById('s-after').hidden = false;
  }
});

// ---- watching a run of the world table (?run=ID)

// The run's replay, before the program starts; on failure the page says
// why and plays a game instead.
async function fetchRun(id) {
  if (!/^[0-9]{1,18}$/.test(id)) {
    QV.badParam('run', 'is not a run\'s number');
    return;
  }
  try {
    const res = await fetch(new URL(`runs/${id}`, API), { cache: 'no-store' });
    const text = await res.text();
    if (res.status === 200 && text.startsWith('# quorvane replay')) {
      QV.replay = text;
      return;
    }
    let why = `the server answered ${res.status}`;
    try { why = JSON.parse(text).error || why; } catch (e) { why = 'no world table answers here'; }
    notice(`Run ${id} cannot be watched: ${why}.`);
  } catch (e) {
    notice(`Run ${id} cannot be watched: the server cannot be reached.`);
  }
}
QV.watching = (error) => {
  if (error) {
    watching = false;
    notice(`${watched[0].toUpperCase()}${watched.slice(1)} cannot be played: ${error}.`);
  } else {
    watching = true;
  }
  showHint();
};
QV.watchedCampaign = (score) => { QV.watchScores = (QV.watchScores || []).concat(score); };
// A replay file (as F10 saves it, or the desktop), played in place of the
// game; the page then plays again once reloaded.
const replayField = document.getElementById('replay-file');
const MAX_REPLAY = 16 << 20;
replayField.addEventListener('change', async () => {
  const f = replayField.files[0];
  replayField.value = '';
  if (!f || !ready) return;
  const text = f.size <= MAX_REPLAY ? await f.text() : '';
  if (!text.startsWith('# quorvane replay')) {
    toast(`"${f.name}" is not a replay` + (f.size > MAX_REPLAY ? ' (over 16 MiB)' : ''));
    return;
  }
  closeMenu();
  watched = `the replay "${f.name}"`;
  QV.replay = text;
  withCString(text, (p) => Module._qv_watch(p));
});
QV.watchEnd = (status) => {
  const scores = [...(QV.replay || '').matchAll(/^# score ([0-9]+)\r?$/gm)].map((m) => m[1]);
  document.getElementById('e-what').textContent = `${watched[0].toUpperCase()}${watched.slice(1)} has played out` +
    (scores.length ? `: ${scores.map(points).join(', ')}.` : '.');
  QV.watchEnded = (QV.watchEnded || 0) + 1;
  QV.watchStatus = status;
  hint.textContent = `${watched[0].toUpperCase()}${watched.slice(1)} has played out`;
  endedBox.hidden = false;
  endedBox.querySelector('button[data-act="play"]').focus();
};

// ---- offline: the service worker keeps the site

if ('serviceWorker' in navigator && !scripted && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch((e) => console.warn('no offline copy:', e.message));
}

// ---- start-up: the table in place before the program runs

var Module = {
  canvas,
  preRun: [() => {
    if (scripted) return;
    if (runId !== null) {
      addRunDependency('qv-run');
      fetchRun(runId).finally(() => removeRunDependency('qv-run'));
    }
    addRunDependency('qv-table');
    loadTable().then((bytes) => {
      if (bytes) {
        try { FS.mkdirTree('/qv'); } catch (e) { /* there already */ }
        FS.writeFile(TABLE_FILE, bytes);
      }
    }).catch((e) => {
      notice(`The stored high-score table could not be put in place (${e.message || e}).`);
    }).finally(() => removeRunDependency('qv-table'));
  }],
  onRuntimeInitialized: () => {
    ready = true;
    showHint();
    wasPaused = false;
    updatePause();
    if (pendingSound) startSound();
  },
};
window.Module = Module;
