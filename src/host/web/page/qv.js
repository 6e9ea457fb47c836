// The page around the program: the picture's size, keys, touch and gamepad
// input, sound through Web Audio, the high-score table in IndexedDB, and the
// deterministic mode's screens for tests.
'use strict';

const params = new URLSearchParams(location.search);
const scripted = params.has('script');
const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const hint = document.getElementById('hint');
const typeField = document.getElementById('type');
const ctx2d = canvas.getContext('2d', { alpha: false });

const QV = {
  shots: {},      // deterministic mode: name -> { t, w, h, rgb }
  presents: [],   // [ms since navigation, width] of each picture handed over
  status: null,   // the program's exit status once it ended
  audio: null,    // the AudioContext once sound began
  saves: 0,       // tables written to IndexedDB
};
window.QV = QV;

// ---- the picture

let image = null;
// Rows y0..y1-1 changed.
QV.present = (rgba, w, h, y0, y1, border) => {
  if (!image || image.width !== w || image.height !== h) {
    canvas.width = w;
    canvas.height = h;
    image = new ImageData(w, h);
    layout();
    y0 = 0;
    y1 = h;
  }
  image.data.set(rgba.subarray(y0 * w * 4, y1 * w * 4), y0 * w * 4);
  ctx2d.putImageData(image, 0, 0, 0, y0, w, y1 - y0);
  stage.style.background = '#' + border.toString(16).padStart(6, '0');
  if (QV.presents.length === 0) performance.mark('qv-first-frame');
  if (QV.presents.length < 10000) QV.presents.push([performance.now(), w]);
};

// The 4:3 picture at the largest whole multiple of 320 x 240 that fits, when
// that fills most of the room; otherwise scaled to fit.
function layout() {
  const touch = document.body.classList.contains('touch');
  const portrait = innerHeight > innerWidth;
  const w = stage.clientWidth;
  let h = stage.clientHeight;
  if (touch && portrait) h = Math.min(h * 0.62, w * 0.75);
  const fit = Math.min(w, h * 4 / 3);
  const k = Math.floor(fit / 320);
  let cw = fit;
  if (k >= 1 && 320 * k >= 0.85 * fit) cw = 320 * k;
  const ch = cw * 3 / 4;
  canvas.style.width = Math.floor(cw) + 'px';
  canvas.style.height = Math.floor(ch) + 'px';
}
addEventListener('resize', layout);
layout();

// ---- the program

let ready = false;
const call = (name, ...args) => (ready ? Module['_' + name](...args) : 0);
// A key at a KeyboardEvent.code position; true when the PC has it.
const key = (code, down, ch = 0) =>
  ready && Module.ccall('qv_key', 'number', ['string', 'number', 'number'], [code, down ? 1 : 0, ch]) === 1;

QV.done = (status) => {
  QV.status = status;
  if (!scripted) hint.textContent = 'The game has ended. Press a key or tap to play again.';
};
QV.again = () => {
  QV.status = null;
  showHint();
};
QV.shot = (name, t, rgb, w, h) => { QV.shots[name] = { t, w, h, rgb }; };

// ---- the high-score table, kept in IndexedDB

const TABLE = 'qorvan.hi';
function openDb() {
  return new Promise((resolve) => {
    let req;
    try { req = indexedDB.open('quorvane', 1); } catch (e) { resolve(null); return; }
    req.onupgradeneeded = () => req.result.createObjectStore('files');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => resolve(null);
  });
}
const db = scripted ? Promise.resolve(null) : openDb();
function loadTable() {
  return db.then((d) => new Promise((resolve) => {
    if (!d) { resolve(null); return; }
    const req = d.transaction('files').objectStore('files').get(TABLE);
    req.onsuccess = () => resolve(req.result || null);
    req.onerror = () => resolve(null);
  }));
}
// The program hands over only whole tables; one put replaces the stored one whole.
QV.saveTable = (bytes) => {
  db.then((d) => {
    if (!d) return;
    const tx = d.transaction('files', 'readwrite');
    tx.objectStore('files').put(bytes, TABLE);
    tx.oncomplete = () => { QV.saves++; };
  });
};

// ---- sound: it may begin only from a user's gesture

let node = null;
function startSound() {
  if (scripted) return;
  if (QV.audio) {
    if (QV.audio.state === 'suspended' && !document.hidden) QV.audio.resume();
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
  node.connect(ac.destination);
  call('qv_audio_begin', frames);
  ac.onstatechange = showHint;
  QV.audio = ac;
  ac.resume().then(showHint, showHint);
}
let pendingSound = false;
function showHint() {
  if (QV.status !== null && !scripted) return;
  if (scripted) hint.textContent = 'Scripted run';
  else if (!QV.audio || QV.audio.state !== 'running') hint.textContent = 'Click, tap or press a key for sound';
  else hint.textContent = '';
}

// ---- keys, by position, with the character they type

const held = new Set();
function layoutChar(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return 0;
  if (e.code.startsWith('Digit') || e.code.startsWith('Numpad')) return 0;
  if (e.key.length !== 1) return 0;
  const c = e.key.charCodeAt(0);
  return c >= 32 && c <= 126 ? c : 0;
}
addEventListener('keydown', (e) => {
  startSound();
  if (e.target === typeField) return;
  if (key(e.code, true, layoutChar(e))) {
    held.add(e.code);
    e.preventDefault();
  }
});
addEventListener('keyup', (e) => {
  if (e.target === typeField) return;
  if (key(e.code, false)) {
    held.delete(e.code);
    e.preventDefault();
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
function tapKey(code) { virtualKey(code, true); setTimeout(() => virtualKey(code, false), 60); }

// ---- touch

function useTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  layout();
}
if (matchMedia('(pointer: coarse)').matches) useTouch();
addEventListener('touchstart', useTouch, { passive: true });
for (const b of document.querySelectorAll('#touch button[data-code]')) {
  const code = b.dataset.code;
  let on = false;
  const down = (e) => { e.preventDefault(); startSound(); if (!on) { on = true; b.classList.add('down'); virtualKey(code, true); } };
  const up = (e) => { e.preventDefault(); if (on) { on = false; b.classList.remove('down'); virtualKey(code, false); } };
  b.addEventListener('pointerdown', down);
  b.addEventListener('pointerup', up);
  b.addEventListener('pointercancel', up);
  b.addEventListener('pointerleave', up);
}
// A tap on the picture is a key for the screens that wait for any key, and fire.
canvas.addEventListener('pointerdown', (e) => {
  e.preventDefault();
  if (QV.status !== null) { tapKey('Space'); return; }
  tapKey('ControlLeft');
  tapKey('Space');
});
for (const el of [stage, document.body]) el.addEventListener('dblclick', (e) => e.preventDefault());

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
if (!document.fullscreenEnabled) full.style.display = 'none';
full.addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
});
document.addEventListener('fullscreenchange', () => setTimeout(layout, 50));

// ---- gamepads: d-pad and left stick the grey arrows, A B X Y Ctrl, Start 1, Back Enter

const PAD = { 12: 'ArrowUp', 13: 'ArrowDown', 14: 'ArrowLeft', 15: 'ArrowRight', 0: 'ControlLeft',
  1: 'ControlLeft', 2: 'ControlLeft', 3: 'ControlLeft', 9: 'Digit1', 8: 'Enter' };
const STICK_ON = 16000 / 32767, STICK_OFF = 10000 / 32767;
const padState = new Map();  // 'index:button' -> pressed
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
      virtualKey(code, on);
    };
    for (const [b, code] of Object.entries(PAD)) {
      if (p.buttons[b]) set(b, p.buttons[b].pressed, code);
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
addEventListener('gamepadconnected', () => {
  if (!polling) { polling = true; requestAnimationFrame(pollPads); }
});

// ---- a hidden page is paused and silent

document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    releaseAll();
    call('qv_pause', 1);
    if (QV.audio) QV.audio.suspend();
  } else {
    call('qv_pause', 0);
    if (QV.audio) QV.audio.resume();
  }
});

// ---- start-up: the table in place before the program runs

var Module = {
  canvas,
  preRun: [() => {
    if (scripted) return;
    addRunDependency('qv-table');
    loadTable().then((bytes) => {
      if (bytes) {
        try { FS.mkdirTree('/qv'); } catch (e) { /* there already */ }
        FS.writeFile('/qv/' + TABLE, bytes);
      }
      removeRunDependency('qv-table');
    });
  }],
  onRuntimeInitialized: () => {
    ready = true;
    showHint();
    if (document.hidden) call('qv_pause', 1);
    if (pendingSound) startSound();
  },
};
window.Module = Module;
