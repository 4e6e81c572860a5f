// The browser test: plays the page in Debian's headless chromium as a player would, through the
// DevTools protocol (puppeteer-core; Chromium's own --screenshot captures before the game draws).
//
//   node web/test/browser_test.mjs BUILD_DIR OUT_DIR [--no-phones] [--only RUN,...] [--measure [--baseline OTHER_BUILD_DIR]]
//
// Prints one line per check and ends with "N passed, N failed"; exits 1 when a check failed.
// With --measure it also plays level 10 with the autoplayer and prints its frame times as JSON.
//
// Four runs, each in a browser and profile of its own, one after another (so one run's failure
// or its pages' drawing never touches the next): "desktop" (a small phone-shaped window, taps);
// the phones "phone-390x844" and "phone-412x915" (device scale 3, touch events only: consent,
// steering by drags, the menu buttons, the coins after a reload); and "offline" (a phone's first
// visit, then its server stopped and the network cut: the page reloads from its service worker,
// shows the saved coins and plays). --no-phones leaves out the phones and offline, --only runs the
// named runs alone.
//
// Waits are on the game's own clock where the game has to get somewhere (a phone drawn in software
// makes a few frames a second, and a loaded machine fewer), with a wall-clock limit behind them
// for a page that stops altogether.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const [buildDir, outDir, ...flags] = process.argv.slice(2);
const measure = flags.includes('--measure');
const baselineAt = flags.indexOf('--baseline');
const baselineDir = baselineAt >= 0 ? flags[baselineAt + 1] : null; // another build to measure against
const onlyAt = flags.indexOf('--only');
const RUNS = ['desktop', 'phone-390x844', 'phone-412x915', 'offline'];
const selected = onlyAt >= 0 ? String(flags[onlyAt + 1] || '').split(',')
  : flags.includes('--no-phones') ? ['desktop'] : RUNS;
const known = new Set(['--measure', '--baseline', '--only', '--no-phones', baselineDir, onlyAt >= 0 ? flags[onlyAt + 1] : null]);
if (!buildDir || !outDir || selected.some((r) => !RUNS.includes(r)) || flags.some((f) => !known.has(f))) {
  console.error('usage: browser_test.mjs BUILD_DIR OUT_DIR [--no-phones] [--only RUN,...] [--measure [--baseline DIR]]\n' +
                '  runs: ' + RUNS.join(', '));
  process.exit(2);
}
let baselineServer = null;

// Where things are in the scenes. The menu is the scene the page settles in after the entry and
// splash scenes; from a fresh store its play button starts level 1; its coin label shows the
// balance.
const MENU_SCENE = 'Main Manu';
// On the very first start the entry scene asks whether ads may be personalised.
const CONSENT_DIALOG = 'AdsManager/ConsentDialog';
const CONSENT_ACCEPT = 'AdsManager/ConsentDialog/Card/Accept';
const PLAY_BUTTON = 'Canvas/Mainmanu/Play';
const COIN_LABEL = 'Canvas/Mainmanu/Coins/Value';
const WIN_PANEL = 'Canvas/com';
const WIN_MENU_BUTTON = 'Canvas/com/Card/Menu';
const FAIL_PANEL = 'Canvas/Fail';
const STEER_SLIDER = 'Canvas/Gameplay/Steer';
const TAP_TO_PLAY = 'Canvas/play'; // a level waits for a tap before the runner sets off
// A phone in portrait: the page letterboxes the game's canvas into it.
const PHONE = { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true };
// The phone runs: real phone sizes and pixel density, a phone browser's user agent.
const PHONES = [
  { name: 'phone-390x844', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
  { name: 'phone-412x915', viewport: { width: 412, height: 915, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
];
const PHONE_AGENT = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
  'Chrome/126.0.0.0 Mobile Safari/537.36';
// The longest a page may take for one wait in wall-clock time, however slowly it draws.
const WALL_MS = 240000;

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
class Stop extends Error {} // a check failed that the rest of a run needs: the run ends there

// Polls fn in the page until it returns something truthy; null after timeoutMs.
async function until(page, fn, arg, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await page.evaluate(fn, arg).catch(() => null);
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(100);
  }
}

// Polls fn(arg) in the page (a plain function of the page's own state) until it returns something
// truthy, closing every full-screen ad the simulated network shows on the way (an app-open ad at
// start-up, an interstitial between scenes), as a player would. Gives up, with null, once `game`
// seconds of game time have passed since the first look (so a slow page gets as many frames as a
// fast one), or after wallMs of real time.
async function wait(page, fn, arg, { game = 60, wallMs = WALL_MS, closeAds = true } = {}) {
  const end = Date.now() + wallMs;
  let t0 = null;
  for (;;) {
    const r = await page.evaluate(([src, a, close]) => {
      if (!(window.Module && Module.started)) return { v: null, t: null };
      if (close) {
        const ads = Module.command('dump ads');
        if (ads.sdk && ads.sdk.overlays && ads.sdk.overlays.length) Module.command('ads close');
      }
      return { v: (0, eval)(src)(a), t: Module.command('dump scene').time };
    }, [fn.toString(), arg, closeAds]).catch(() => ({ v: null, t: null }));
    if (r.v) return r.v;
    if (typeof r.t === 'number') {
      if (t0 === null || r.t < t0) t0 = r.t; // a reload starts the clock again
      if (r.t - t0 > game) return null;
    }
    if (Date.now() > end) return null;
    await sleep(100);
  }
}
const command = (page, line) => page.evaluate((l) => Module.command(l), line);
const scene = (page) => command(page, 'dump scene').then((j) => j.scene);
const coins = (page) => command(page, 'dump prefs').then((j) => (j.prefs ? j.prefs.coins || 0 : null));

async function waitForFirstFrame(page) {
  return until(page, () => window.Module && Module.firstFrameAtMs > 0 && Module.firstFrameAtMs, null, 90000);
}
// The entry and splash scenes take a few seconds of game time, a level's load one frame.
const waitForScene = (page, name, game = 30) => wait(page, (n) => Module.command('dump scene').scene === n, name, { game });
// The coins are in the store and copied out to the browser's storage.
const savedCoins = (page, before) => wait(page, (b) => {
  const c = Module.command('dump prefs').prefs.coins || 0;
  return c > b && !Module.save.busy && !Module.save.again && Module.save.done > 0 && c;
}, before, { game: 20 });

// Colour statistics of a PNG, decoded by the page itself: distinct colours (on a 4-bit-per-channel
// grid) and the spread of brightness.
async function pictureStats(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let sum = 0, sum2 = 0, n = 0;
    for (let i = 0; i < d.length; i += 4 * 7) {
      colours.add(((d[i] >> 4) << 8) | ((d[i + 1] >> 4) << 4) | (d[i + 2] >> 4));
      const y = 0.2126 * d[i] + 0.7152 * d[i + 1] + 0.0722 * d[i + 2];
      sum += y;
      sum2 += y * y;
      n++;
    }
    const mean = sum / n;
    return { colours: colours.size, spread: Math.sqrt(Math.max(0, sum2 / n - mean * mean)) };
  }, png.toString('base64'));
}

// A page of its own: the screen, a user agent, and the page's own count of animation frames (the
// frames it draws; the game's frame counter also counts the logic frames a long frame is split
// into). touchOnly counts the mouse events the page sees. Console lines go to `lines`.
async function openPage(browser, { viewport, userAgent = null, touchOnly = false }, lines) {
  const page = await browser.newPage();
  if (userAgent) await page.emulate({ viewport, userAgent });
  else await page.setViewport(viewport);
  await page.evaluateOnNewDocument((touch) => {
    window.drawnFrames = 0;
    const tick = () => { window.drawnFrames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    if (touch) {
      window.mouseEvents = 0;
      for (const t of ['mousedown', 'mouseup', 'mousemove', 'click', 'wheel'])
        window.addEventListener(t, () => window.mouseEvents++, true);
    }
  }, touchOnly);
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('page error: ' + e.message));
  return page;
}

// A browser with a profile of its own for one run, closed (and the profile removed) after it.
async function withBrowser(fn) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chainrunner-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile, // the run's reloads must find the saved files
    args: [
      '--no-sandbox', // CI runs as root
      '--use-angle=swiftshader', // software WebGL 2: there is no GPU here
      '--enable-unsafe-swiftshader',
      '--ignore-gpu-blocklist',
      '--autoplay-policy=user-gesture-required', // as a phone: no sound before the first tap
    ],
  });
  try {
    return await fn(browser);
  } finally {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function tapElement(page, objectPath) {
  const r = await page.evaluate((p) => Module.element(p), objectPath);
  if (r.error) return r.error;
  const box = await (await page.$('#canvas')).boundingBox();
  await page.touchscreen.tap(box.x + r.x + r.width / 2, box.y + r.y + r.height / 2);
  return '';
}

// Where a UI object's centre is on the page (CSS pixels), or a string saying why not.
async function centreOf(page, objectPath) {
  const r = await page.evaluate((p) => Module.element(p), objectPath);
  if (r.error) return r.error;
  const box = await (await page.$('#canvas')).boundingBox();
  return { x: box.x + r.x + r.width / 2, y: box.y + r.y + r.height / 2, width: r.width };
}
const sliderValue = (page) =>
  command(page, `dump field ${STEER_SLIDER} Slider.value`).then((j) => (typeof j.value === 'number' ? j.value : null));

// Waits for n more frames drawn by the page (a phone-sized page drawn in software may make only a
// few a second); input reaches the game at the start of a drawn frame.
async function waitFrames(page, n) {
  const start = await page.evaluate(() => window.drawnFrames);
  await until(page, (k) => window.drawnFrames >= k, start + n, 30000);
}

// A finger drag from one point to another in steps, as a thumb moves, a frame or more for each;
// returns what read(page) says while the finger still rests at the end.
async function drag(page, from, to, read, steps = 6) {
  await page.touchscreen.touchStart(from.x, from.y);
  await waitFrames(page, 2);
  for (let i = 1; i <= steps; i++) {
    await page.touchscreen.touchMove(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    await waitFrames(page, 1);
  }
  await waitFrames(page, 2);
  const value = await read(page);
  await page.touchscreen.touchEnd();
  await waitFrames(page, 2);
  return value;
}

// Closes every ad overlay, a landing page that a tap on an ad opens a frame later included: closes
// and waits a few frames until none has been up for two looks in a row.
async function closeAllAds(page) {
  let clear = 0;
  for (let i = 0; i < 40 && clear < 2; i++) {
    const ads = await command(page, 'dump ads');
    if (ads.sdk && ads.sdk.overlays && ads.sdk.overlays.length) {
      clear = 0;
      await command(page, 'ads close');
    } else {
      clear++;
    }
    await waitFrames(page, 3);
  }
  return clear >= 2;
}

// Taps a UI object (after closing every ad, which would take the tap) until done(arg) holds in the
// page, at most `tries` taps: an ad that comes up in the frame of the tap takes it, and this
// browser's touch emulation now and then drops one. Returns {ok, taps} or {ok: false, why}.
async function tapUntil(page, objectPath, done, arg, tries = 3) {
  for (let taps = 1; taps <= tries; taps++) {
    await closeAllAds(page);
    const why = await tapElement(page, objectPath);
    if (why) return { ok: false, why };
    if (await wait(page, done, arg, { game: 5, wallMs: 60000 })) return { ok: true, taps };
  }
  return { ok: false, why: `no effect after ${tries} taps` };
}
const tapNote = (t) => (t.ok ? (t.taps > 1 ? `took ${t.taps} taps` : '') : t.why);
// A tap on a menu button took when the next scene is there or its loading panel shows.
const leftFor = (n) => Module.command('dump scene').scene === n || Module.command('dump find SplashScreen').paths.length > 0;
const inactive = (p) => !Module.command('dump active ' + p).active;
const active = (p) => Module.command('dump active ' + p).active;
// Waits until `seconds` more of game time have passed (a panel's buttons coming in).
async function gameSeconds(page, seconds) {
  const t = (await command(page, 'dump scene')).time;
  return wait(page, (end) => Module.command('dump scene').time >= end, t + seconds, { game: seconds + 5 });
}

// Consent answered by a tap, then the main menu: what every run's first visit does.
async function firstStart(page, tag) {
  if (!check(`${tag}: the page draws a first frame`, await waitForFirstFrame(page))) throw new Stop();
  if (!check(`${tag}: a first start asks for consent`,
             await wait(page, active, CONSENT_DIALOG, { game: 10, wallMs: 60000, closeAds: false })))
    throw new Stop();
  const consent = await tapUntil(page, CONSENT_ACCEPT, inactive, CONSENT_DIALOG);
  check(`${tag}: consent is answered by a tap`, consent.ok, tapNote(consent));
  const menu = await waitForScene(page, MENU_SCENE);
  if (!check(`${tag}: the main menu shows`, menu, menu ? '' : `scene is ${await scene(page)}`)) throw new Stop();
}

// The play button's tap starts a level: its loading panel, the level, and the tap that sets the
// runner off.
async function startLevel(page, tag, name) {
  const play = await tapUntil(page, PLAY_BUTTON, leftFor, name);
  const there = play.ok && (await waitForScene(page, name));
  if (!check(`${tag}: a tap on play starts level ${name}`, there, there ? tapNote(play) : play.ok ? `scene is ${await scene(page)}` : play.why))
    throw new Stop();
  const go = await tapUntil(page, TAP_TO_PLAY, inactive, TAP_TO_PLAY);
  check(`${tag}: a tap sets the runner off`, go.ok, tapNote(go));
}

// One phone: its screen, touch only. Consent, the play button, steering by drags, the level
// finished, the complete panel's menu button, the coins after a reload.
const phoneFps = {};
async function phoneRun(browser, url, phone) {
  const tag = phone.name;
  const lines = [];
  const page = await openPage(browser, { viewport: phone.viewport, userAgent: PHONE_AGENT, touchOnly: true }, lines);
  try {
    await page.goto(url, { waitUntil: 'load' });
    await firstStart(page, tag);
    const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    check(`${tag}: the canvas has the phone's pixels`,
          size[0] === phone.viewport.width * 3 && size[1] === phone.viewport.height * 3, size.join(' x '));
    await page.screenshot({ path: path.join(outDir, `${tag}-menu.png`) });
    const before = await coins(page);

    await startLevel(page, tag, '1');
    await waitFrames(page, 10); // the runner centres its slider as it sets off
    check(`${tag}: no ad stands over the level before steering`, await closeAllAds(page));
    // Steer as a player does: a thumb dragged left and right across the middle of the play area
    // (a drag anywhere there moves the steering slider from where it went down).
    const slider = await centreOf(page, STEER_SLIDER);
    if (typeof slider === 'string' || !slider) throw new Error('no slider: ' + slider);
    const box = await (await page.$('#canvas')).boundingBox();
    const mid = { x: box.x + box.width / 2, y: box.y + box.height * 0.55 };
    const left = { x: mid.x - slider.width * 0.35, y: mid.y }, right = { x: mid.x + slider.width * 0.35, y: mid.y };
    await page.evaluate(() => Module.frameStats());
    const s0 = Date.now();
    // Two drags in turn, left then right or right then left, must each steer their way. This
    // browser's touch emulation now and then drops a whole drag (on either phone, at any place in
    // the row; a real finger's drags all steer, as the desktop drag tests show), so the drags go on
    // alternating, up to six, until two in a row have steered.
    const seen = [];
    let from = mid, steered = false;
    for (let i = 0; i < 6 && !steered; i++) {
      const goLeft = i % 2 === 0, to = goLeft ? left : right;
      const v = await drag(page, from, to, sliderValue, i === 0 ? 6 : 10);
      from = to;
      seen.push({ goLeft, ok: v !== null && (goLeft ? v < -0.2 : v > 0.2), v });
      steered = seen.length >= 2 && seen[seen.length - 1].ok && seen[seen.length - 2].ok;
    }
    await drag(page, from, mid, sliderValue); // back to the middle, where the autoplayer starts
    const st = await page.evaluate(() => Module.frameStats());
    phoneFps[tag] = { fps: +((st.frames * 1000) / (Date.now() - s0)).toFixed(1), sceneScale: +st.sceneScale.toFixed(2) };
    check(`${tag}: touch drags steer the runner`, steered,
          seen.map((d) => `${d.goLeft ? 'left' : 'right'} ${d.v === null ? '?' : d.v.toFixed(2)}`).join(', '));
    // The level's picture shows the level: an ad that came up during the drags is closed first.
    await closeAllAds(page);
    await page.screenshot({ path: path.join(outDir, `${tag}-level.png`) });

    // The rest of the level by the autoplayer, many frames of game logic per call (drawing a
    // phone's pixels in software is slow; the desktop run plays a level in real time). Our drags
    // may have left the runner where a barrier ends the level: then it starts again.
    await command(page, 'autoplay on');
    const won = await wait(page, ([win, fail]) => {
      if (Module.command('dump active ' + win).active) return true;
      if (Module.command('dump active ' + fail).active) {
        Module.retries = (Module.retries || 0) + 1;
        Module.command('load 1');
        Module.command('autoplay on');
      }
      Module.command('frames 60');
      return false;
    }, [WIN_PANEL, FAIL_PANEL], { game: 400 });
    const retries = await page.evaluate(() => Module.retries || 0);
    const where = won ? '' : JSON.stringify(await command(page, 'dump scene'));
    if (!check(`${tag}: level 1 is finished`, won, (retries ? `after ${retries} failed tries ` : '') + where))
      throw new Stop();
    await gameSeconds(page, 1.5); // the panel's buttons come in
    await page.screenshot({ path: path.join(outDir, `${tag}-won.png`) });
    const menu = await tapUntil(page, WIN_MENU_BUTTON, leftFor, MENU_SCENE);
    check(`${tag}: the complete panel's menu button is a tap`, menu.ok, tapNote(menu));
    check(`${tag}: it leads back to the main menu`, menu.ok && (await waitForScene(page, MENU_SCENE)));
    const after = await savedCoins(page, before);
    check(`${tag}: the award is saved`, after, `${before} before, ${after} after`);

    await page.reload({ waitUntil: 'load' });
    await waitForFirstFrame(page);
    const again = await waitForScene(page, MENU_SCENE);
    const label = await command(page, 'dump text ' + COIN_LABEL);
    check(`${tag}: a reload shows the saved coins`, again && (await coins(page)) === after &&
          String(label.text).includes(String(after)), `label "${label.text}", ${after} saved`);
    await page.screenshot({ path: path.join(outDir, `${tag}-reloaded.png`) });
    const mice = await page.evaluate(() => window.mouseEvents);
    check(`${tag}: the page saw touch events only`, mice === 0, `${mice} mouse events`);
  } catch (e) {
    if (!(e instanceof Stop)) check(`${tag}: the run ended`, false, String(e));
    console.log(`--- ${tag} console (last 20 lines) ---\n` + lines.slice(-20).join('\n'));
  }
}

// Offline: a phone's first visit installs the service worker, which keeps the build; with the
// server stopped and the network cut the page still loads and plays, and the saved coins are
// still there.
async function offlineRun(browser) {
  const tag = 'offline';
  const lines = [];
  const server = await serve(buildDir, 0);
  let stopped = false;
  try {
    const page = await openPage(browser, { viewport: PHONE, userAgent: PHONE_AGENT, touchOnly: true }, lines);
    await page.goto(server.url, { waitUntil: 'load' });
    await firstStart(page, tag);
    const ready = await until(page, () => !!(navigator.serviceWorker && navigator.serviceWorker.controller), null, 60000);
    if (!check(`${tag}: a service worker controls the page after the first visit`, ready)) throw new Stop();
    // Coins as a level would leave them, saved to the browser's storage.
    const saved = 321;
    await command(page, `set coins ${saved}`);
    const stored = await savedCoins(page, 0);
    if (!check(`${tag}: coins are saved before going offline`, stored === saved, `${stored}`)) throw new Stop();
    stopped = true;
    await server.close();
    await page.setOfflineMode(true);
    await page.reload({ waitUntil: 'load' });
    if (!check(`${tag}: the page reloads with the network cut`, await waitForFirstFrame(page))) throw new Stop();
    const atMenu = await waitForScene(page, MENU_SCENE);
    const label = atMenu ? await command(page, 'dump text ' + COIN_LABEL) : {};
    check(`${tag}: the menu shows the saved coins`, atMenu && (await coins(page)) === saved &&
          String(label.text).includes(String(saved)), `label "${label.text}"`);
    await startLevel(page, tag, '1');
    const t0 = await command(page, 'dump scene');
    await waitFrames(page, 5);
    const t1 = await command(page, 'dump scene');
    check(`${tag}: the level plays`, t1.scene === t0.scene && t1.time > t0.time,
          `scene ${t1.scene}, game time ${t0.time} -> ${t1.time}`);
    await page.screenshot({ path: path.join(outDir, 'offline-level.png') });
    const caches = await page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('chainrunner-')));
    check(`${tag}: one build in the cache`, caches.length === 1, caches.join(', '));
  } catch (e) {
    if (!(e instanceof Stop)) check(`${tag}: the run ended`, false, String(e));
    console.log(`--- ${tag} console (last 20 lines) ---\n` + lines.slice(-20).join('\n'));
  } finally {
    if (!stopped) await server.close();
  }
}

// The desktop page, in a small phone-shaped window: the first visit's bytes, consent, the menu,
// level 1 played by the autoplayer in real time, the coins saved and still there after a reload;
// with --measure, frame times of level 10.
async function desktopRun(browser, url, result) {
  const tag = 'desktop';
  const lines = [];
  const page = await openPage(browser, { viewport: PHONE }, lines);
  try {
    // What a first visit downloads (bytes on the wire, compressed as sent), until the menu shows.
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    let firstVisitBytes = 0;
    const countBytes = (e) => { firstVisitBytes += e.encodedDataLength; };
    cdp.on('Network.loadingFinished', countBytes);
    await page.goto(url, { waitUntil: 'load' });
    const firstFrame = await waitForFirstFrame(page);
    if (!check('the page draws a first frame', firstFrame, firstFrame ? `${Math.round(firstFrame)} ms after navigation` : ''))
      throw new Stop();
    result.firstFrameMs = Math.round(firstFrame);

    const audioBefore = await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
    const asked = await wait(page, active, CONSENT_DIALOG, { game: 10, wallMs: 60000, closeAds: false });
    if (!check('a first start asks for ad consent', asked)) throw new Stop();
    const consent = await tapUntil(page, CONSENT_ACCEPT, inactive, CONSENT_DIALOG);
    check('the consent answer is a tap', consent.ok, tapNote(consent));

    const atMenu = await waitForScene(page, MENU_SCENE);
    if (!check('the page reaches the main menu', atMenu, atMenu ? '' : `scene is ${await scene(page)}`)) throw new Stop();
    cdp.off('Network.loadingFinished', countBytes);
    result.firstVisitBytes = firstVisitBytes;
    await gameSeconds(page, 0.5);
    const menuShot = await page.screenshot({ path: path.join(outDir, 'menu.png') });
    const menuStats = await pictureStats(page, menuShot);
    check('the menu is a real picture', menuStats.colours >= 12 && menuStats.spread > 10, JSON.stringify(menuStats));
    const before = await coins(page);

    const play = await tapUntil(page, PLAY_BUTTON, leftFor, '1');
    if (!check('the play button is a tap', play.ok, tapNote(play))) throw new Stop();
    const inLevel = await waitForScene(page, '1');
    if (!check('it starts level 1', inLevel, inLevel ? '' : `scene is ${await scene(page)}`)) throw new Stop();
    // Browsers keep a page's audio suspended until a gesture; SDL resumes it on the tap. (Headless
    // Chromium under automation may let it run from the start, so only "after" is checked.)
    const audioAfter = await until(page, () => Module.SDL2 && Module.SDL2.audioContext &&
                                   Module.SDL2.audioContext.state === 'running' && 'running', null, 5000);
    check('sound runs after the first tap', audioAfter === 'running',
          `${audioBefore} before, ${audioAfter || 'not running'} after`);

    const autoplay = await command(page, 'autoplay on');
    check('the autoplayer takes over', autoplay.ok !== false && !autoplay.error, JSON.stringify(autoplay));
    await page.evaluate(() => Module.frameStats()); // reset the counters
    const levelStart = Date.now();
    // Five seconds of play; an ad that opens over the level is closed, so the picture is the level.
    await gameSeconds(page, 5);
    const stats = await page.evaluate(() => Module.frameStats());
    const seconds = (Date.now() - levelStart) / 1000;
    result.level1 = { fps: +(stats.frames / seconds).toFixed(1), workMs: +stats.workMs.toFixed(2),
                      sceneScale: +stats.sceneScale.toFixed(2) };
    const shot = await page.screenshot({ path: path.join(outDir, 'level1.png') });
    const levelStats = await pictureStats(page, shot);
    check('the running level is a real picture', levelStats.colours >= 12 && levelStats.spread > 10,
          JSON.stringify(levelStats));

    // In real time: the level takes about 40 s of game time and its panel 6 s more.
    const won = await wait(page, active, WIN_PANEL, { game: 120 });
    if (!check('the autoplayer finishes level 1', won, won ? `${Math.round((Date.now() - levelStart) / 1000)} s` : 'no win panel'))
      throw new Stop();
    const after = await savedCoins(page, before);
    check('the coins are in the store and saved', after, `${before} before, ${after} after`);
    await page.screenshot({ path: path.join(outDir, 'won.png') });

    await page.reload({ waitUntil: 'load' });
    await waitForFirstFrame(page);
    const again = await waitForScene(page, MENU_SCENE);
    check('a reload goes to the menu without asking for consent again', again);
    const reloaded = await coins(page);
    const label = await command(page, 'dump text ' + COIN_LABEL);
    check('a reload keeps the coins', reloaded === after && String(label.text).includes(String(after)),
          `store ${reloaded}, label "${label.text}"`);
    await page.screenshot({ path: path.join(outDir, 'reloaded.png') });
    if (measure) await measureRun(browser, page, url, result);
  } catch (e) {
    if (!(e instanceof Stop)) check(`${tag}: the run ended`, false, String(e));
    console.log('--- page console (last 40 lines) ---\n' + lines.slice(-40).join('\n'));
  }
}

// Level 10's frame times and a first visit's bytes (with --measure).
async function measureRun(browser, page, url, result) {
  // Level 10 with the autoplayer from the start, frames counted over ten seconds of play at
  // 720 x 1280 (the desktop level bench's size): this build's default anti-aliasing (the edge
  // filter, adaptive resolution), 4x multisampling and none; with --baseline DIR also that
  // build's default, the runs interleaved over two rounds.
  await page.setViewport({ ...PHONE, width: 720, height: 1280 });
  const builds = [{ name: 'this', url, modes: [-1, 4, 0] }];
  if (baselineDir) builds.push({ name: 'baseline', url: (baselineServer = await serve(baselineDir, 0)).url, modes: [-1] });
  const runs = {};
  for (let round = 0; round < 2; round++)
    for (const b of builds)
      for (const msaa of b.modes) {
        await page.goto(b.url + `?scene=10&autoplay=1&msaa=${msaa}&nosw=1`, { waitUntil: 'load' });
        await waitForFirstFrame(page);
        await sleep(2000);
        await page.evaluate(() => Module.frameStats());
        const m0 = Date.now();
        await sleep(10000);
        const st = await page.evaluate(() => Module.frameStats());
        const secs = (Date.now() - m0) / 1000;
        const key = `level10-${b.name}-${msaa === -1 ? 'default' : msaa === 0 ? 'noaa' : 'msaa' + msaa}`;
        (runs[key] ||= []).push({ fps: +(st.frames / secs).toFixed(1), workMs: +st.workMs.toFixed(2),
                                  sceneScale: st.sceneScale === undefined ? 1 : +st.sceneScale.toFixed(2) });
        if (round === 0) await page.screenshot({ path: path.join(outDir, `${key}.png`) });
      }
  result.measure = runs;
  // A first visit's bytes on the wire up to the first frame, each build in a fresh profile.
  result.firstVisit = {};
  for (const b of builds) {
    const context = await browser.createBrowserContext();
    const p = await context.newPage();
    const session = await p.createCDPSession();
    await session.send('Network.enable');
    let bytes = 0;
    session.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
    await p.goto(b.url, { waitUntil: 'load' });
    await waitForFirstFrame(p);
    result.firstVisit[b.name] = bytes;
    await context.close();
  }
  if (result.firstVisit.baseline)
    result.firstVisitRatio = +(result.firstVisit.this / result.firstVisit.baseline).toFixed(2);
  if (runs['level10-baseline-default'])
    result.fpsRatio = +(runs['level10-this-default'].reduce((a, r) => a + r.fps, 0) /
                        runs['level10-baseline-default'].reduce((a, r) => a + r.fps, 0)).toFixed(2);
}

// The runs, one after another, each in a browser of its own; the desktop and phone runs share one
// server, the offline run has its own, which it stops.
const server = await serve(buildDir, 0);
const result = { seconds: {} };
const t0 = Date.now();
try {
  for (const name of selected) {
    const r0 = Date.now();
    await withBrowser(async (browser) => {
      if (name === 'desktop') await desktopRun(browser, server.url, result);
      else if (name === 'offline') await offlineRun(browser);
      else await phoneRun(browser, server.url, PHONES.find((p) => p.name === name));
    }).catch((e) => check(`${name}: the run ended`, false, String(e)));
    result.seconds[name] = Math.round((Date.now() - r0) / 1000);
  }
  const left = RUNS.filter((r) => !selected.includes(r));
  if (left.length) console.log(`not run: ${left.join(', ')}`);
} finally {
  await server.close();
  if (baselineServer) await baselineServer.close();
}
if (Object.keys(phoneFps).length) result.phoneFps = phoneFps;
result.seconds.total = Math.round((Date.now() - t0) / 1000);
console.log(JSON.stringify(result));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
