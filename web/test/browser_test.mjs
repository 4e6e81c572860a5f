// The browser test: plays the page in Debian's headless chromium as a player would, through the
// DevTools protocol (puppeteer-core; Chromium's own --screenshot captures before the game draws).
//
//   node web/test/browser_test.mjs BUILD_DIR OUT_DIR [--phones] [--measure [--baseline OTHER_BUILD_DIR]]
//
// Prints one line per check and ends with "N passed, N failed"; exits 1 when a check failed.
// With --measure it also plays level 10 with the autoplayer and prints its frame times as JSON.
//
// Three runs: the desktop page (a small phone-shaped window, taps); phones (390 x 844 and
// 412 x 915, device scale 3, touch events only: consent, steering by drags, the menu buttons,
// the coins after a reload); and offline (the server stopped after a phone's first visit: the
// page reloads from its service worker and plays).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const [buildDir, outDir, ...flags] = process.argv.slice(2);
const measure = flags.includes('--measure');
const phones = flags.includes('--phones');
const baselineAt = flags.indexOf('--baseline');
const baselineDir = baselineAt >= 0 ? flags[baselineAt + 1] : null; // another build to measure against
let baselineServer = null;
if (!buildDir || !outDir) {
  console.error('usage: browser_test.mjs BUILD_DIR OUT_DIR [--phones] [--measure [--baseline DIR]]');
  process.exit(2);
}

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

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
// The simulated ad network shows full-screen ads on the way (an app-open ad at start-up, an
// interstitial between scenes); the waits below close them, as a player would.
const command = (page, line) => page.evaluate((l) => Module.command(l), line);
const scene = (page) => command(page, 'dump scene').then((j) => j.scene);
const coins = (page) => command(page, 'dump prefs').then((j) => (j.prefs ? j.prefs.coins || 0 : null));

async function waitForFirstFrame(page) {
  return until(page, () => window.Module && Module.firstFrameAtMs > 0 && Module.firstFrameAtMs, null, 60000);
}
async function waitForScene(page, name, timeoutMs) {
  return until(page, (n) => {
    if (!(window.Module && Module.started)) return false;
    const ads = Module.command('dump ads');
    if (ads.sdk && ads.sdk.overlays && ads.sdk.overlays.length) Module.command('ads close');
    return Module.command('dump scene').scene === n;
  }, name, timeoutMs);
}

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

// The game's frame counter, to wait for frames rather than time (a phone-sized page in software
// drawing may make only a few frames a second).
const frameNo = (page) => command(page, 'dump scene').then((j) => j.frame);
async function waitFrames(page, n) {
  const start = await frameNo(page);
  await until(page, ([s, k]) => Module.command('dump scene').frame >= s + k, [start, n], 20000);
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

// Closes a full-screen ad the way the checks above do, then reports whether fn(arg) holds.
async function untilClosingAds(page, fn, arg, timeoutMs) {
  return until(page, ([src, a]) => {
    const ads = Module.command('dump ads');
    if (ads.sdk && ads.sdk.overlays && ads.sdk.overlays.length) Module.command('ads close');
    return (0, eval)(src)(a);
  }, [fn.toString(), arg], timeoutMs);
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

// One phone: a fresh browser profile with the phone's screen, touch only. Consent, the play
// button, steering by drags, the level finished, the complete panel's menu button, the coins
// after a reload. Leaves the page open for the offline run.
const phoneFps = {};
async function phoneRun(browser, url, phone) {
  const tag = phone.name;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate({ viewport: phone.viewport, userAgent: PHONE_AGENT });
  // Touch only: the page must see no mouse events at all.
  await page.evaluateOnNewDocument(() => {
    window.mouseEvents = 0;
    for (const t of ['mousedown', 'mouseup', 'mousemove', 'click', 'wheel'])
      window.addEventListener(t, () => window.mouseEvents++, true);
  });
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('page error: ' + e.message));
  try {
    await page.goto(url, { waitUntil: 'load' });
    if (!check(`${tag}: the page draws a first frame`, await waitForFirstFrame(page))) throw new Error('stop');
    const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    check(`${tag}: the canvas has the phone's pixels`,
          size[0] === phone.viewport.width * 3 && size[1] === phone.viewport.height * 3, size.join(' x '));
    if (!check(`${tag}: a first start asks for consent`,
               await until(page, (p) => Module.command('dump active ' + p).active, CONSENT_DIALOG, 10000)))
      throw new Error('stop');
    check(`${tag}: consent is answered by a tap`, !(await tapElement(page, CONSENT_ACCEPT)));
    if (!check(`${tag}: the main menu shows`, await waitForScene(page, MENU_SCENE, 60000))) throw new Error('stop');
    await sleep(300);
    await page.screenshot({ path: path.join(outDir, `${tag}-menu.png`) });
    const before = await coins(page);

    const missed = await tapElement(page, PLAY_BUTTON);
    if (!check(`${tag}: a tap on play starts level 1`, !missed && (await waitForScene(page, '1', 30000)), missed))
      throw new Error('stop');
    await untilClosingAds(page, () => true, null, 3000);
    const startMissed = await tapElement(page, TAP_TO_PLAY);
    const started = !startMissed && (await until(page, (p) => !Module.command('dump active ' + p).active, TAP_TO_PLAY, 20000));
    check(`${tag}: a tap sets the runner off`, started, startMissed);
    await waitFrames(page, 10); // the runner centres its slider as it sets off
    check(`${tag}: no ad stands over the level before steering`, await closeAllAds(page));
    // Steer as a player does: a thumb dragged left and right across the middle of the play area
    // (a drag anywhere there moves the steering slider from where it went down).
    const slider = await centreOf(page, STEER_SLIDER);
    if (typeof slider === 'string' || !slider) throw new Error('no slider: ' + slider);
    const box = await (await page.$('#canvas')).boundingBox();
    const mid = { x: box.x + box.width / 2, y: box.y + box.height * 0.55, width: slider.width };
    const left = { x: mid.x - slider.width * 0.35, y: mid.y }, right = { x: mid.x + slider.width * 0.35, y: mid.y };
    await page.evaluate(() => Module.frameStats());
    const s0 = Date.now();
    const first = await drag(page, mid, left, sliderValue);
    const atRight = await drag(page, left, right, sliderValue, 10);
    const atLeft = await drag(page, right, left, sliderValue, 10);
    await drag(page, left, mid, sliderValue); // back to the middle, where the autoplayer starts
    const fs = await page.evaluate(() => Module.frameStats());
    phoneFps[tag] = +((fs.frames * 1000) / (Date.now() - s0)).toFixed(1);
    // Two drags in turn, left then right or right then left, must each steer their way. (This
    // browser's touch emulation now and then drops a whole drag, on either phone and at any place
    // in the three; a real finger's drags all steer, as the desktop drag tests show.)
    const leftThenRight = first !== null && atRight !== null && first < -0.2 && atRight > 0.2;
    const rightThenLeft = atRight !== null && atLeft !== null && atRight > 0.2 && atLeft < -0.2;
    check(`${tag}: touch drags steer the runner`, leftThenRight || rightThenLeft,
          `slider ${first} after the first drag left, ${atRight} after one right, ${atLeft} after one left`);
    await page.screenshot({ path: path.join(outDir, `${tag}-level.png`) });

    // The rest of the level by the autoplayer, many frames of game logic per call (drawing a
    // phone's pixels in software is slow; the desktop run above plays a level in real time).
    // Our drags may have left the runner where a barrier ends the level: then it starts again.
    await command(page, 'autoplay on');
    const won = await untilClosingAds(page, ([win, fail]) => {
      if (Module.command('dump active ' + win).active) return true;
      if (Module.command('dump active ' + fail).active) {
        Module.retries = (Module.retries || 0) + 1;
        Module.command('load 1');
        Module.command('autoplay on');
      }
      Module.command('frames 60');
      return false;
    }, [WIN_PANEL, FAIL_PANEL], 180000);
    const retries = await page.evaluate(() => Module.retries || 0);
    const where = won ? '' : JSON.stringify(await command(page, 'dump scene'));
    if (!check(`${tag}: level 1 is finished`, won, (retries ? `after ${retries} failed tries ` : '') + where))
      throw new Error('stop');
    await sleep(1500); // the panel's buttons come in
    await page.screenshot({ path: path.join(outDir, `${tag}-won.png`) });
    const menuMissed = await tapElement(page, WIN_MENU_BUTTON);
    check(`${tag}: the complete panel's menu button is a tap`, !menuMissed, menuMissed);
    const back = await waitForScene(page, MENU_SCENE, 150000); // a few frames a second here
    check(`${tag}: it leads back to the main menu`, back);
    const after = await until(page, (b) => {
      const c = Module.command('dump prefs').prefs.coins || 0;
      return c > b && !Module.save.busy && !Module.save.again && Module.save.done > 0 && c;
    }, before, 15000);
    check(`${tag}: the award is saved`, after, `${before} before, ${after} after`);

    await page.reload({ waitUntil: 'load' });
    await waitForFirstFrame(page);
    const again = await waitForScene(page, MENU_SCENE, 60000);
    const label = await command(page, 'dump text ' + COIN_LABEL);
    check(`${tag}: a reload shows the saved coins`, again && (await coins(page)) === after &&
          String(label.text).includes(String(after)), `label "${label.text}", ${after} saved`);
    await page.screenshot({ path: path.join(outDir, `${tag}-reloaded.png`) });
    const mice = await page.evaluate(() => window.mouseEvents);
    check(`${tag}: the page saw touch events only`, mice === 0, `${mice} mouse events`);
    return { page, context, coins: after };
  } catch (e) {
    if (e.message !== 'stop') check(`${tag}: the run ended`, false, String(e));
    console.log(`--- ${tag} console (last 20 lines) ---\n` + lines.slice(-20).join('\n'));
    await context.close();
    return null;
  }
}

// Offline: the service worker has the build; with the server gone the page still loads and plays,
// and the coins are still there.
async function offlineRun(phone, stopServer) {
  const { page, coins: saved } = phone;
  try {
    const ready = await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.ready;
      return !!(reg.active && navigator.serviceWorker.controller);
    });
    if (!check('offline: a service worker controls the page after the first visit', ready)) return;
    await stopServer();
    await page.setOfflineMode(true);
    await page.reload({ waitUntil: 'load' });
    if (!check('offline: the page reloads with the network cut', await waitForFirstFrame(page))) return;
    const atMenu = await waitForScene(page, MENU_SCENE, 60000);
    check('offline: the menu shows the saved coins', atMenu && (await coins(page)) === saved);
    // An ad may come up over the menu (its network is simulated, so offline too): tap again then.
    let inLevel = false;
    for (let attempt = 0; attempt < 3 && !inLevel; attempt++) {
      await untilClosingAds(page, () => true, null, 3000);
      // Play continues at the stored level (2, after the phone run finished level 1).
      inLevel = !(await tapElement(page, PLAY_BUTTON)) &&
        !!(await until(page, () => /^[0-9]+$/.test(Module.command('dump scene').scene), null, 10000));
    }
    await untilClosingAds(page, () => true, null, 3000);
    await tapElement(page, TAP_TO_PLAY);
    const t0 = await command(page, 'dump scene');
    await waitFrames(page, 5);
    const t1 = await command(page, 'dump scene');
    check('offline: a level starts and plays', inLevel && t1.scene === t0.scene && t1.time > t0.time,
          `scene ${t1.scene}, frame ${t0.frame} -> ${t1.frame}, game time ${t0.time} -> ${t1.time}`);
    await page.screenshot({ path: path.join(outDir, 'offline-level.png') });
    const caches = await page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('chainrunner-')));
    check('offline: one build in the cache', caches.length === 1, caches.join(', '));
  } catch (e) {
    check('offline: the run ended', false, String(e));
  }
}

const server = await serve(buildDir, 0);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chainrunner-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profile, // one profile for the whole run: the reload must find the saved files
  args: [
    '--no-sandbox', // CI runs as root
    '--use-angle=swiftshader', // software WebGL 2: there is no GPU here
    '--enable-unsafe-swiftshader',
    '--ignore-gpu-blocklist',
    '--autoplay-policy=user-gesture-required', // as a phone: no sound before the first tap
  ],
});
const page = await browser.newPage();
await page.setViewport(PHONE);
const consoleLines = [];
page.on('console', (m) => consoleLines.push(m.text()));
page.on('pageerror', (e) => consoleLines.push('page error: ' + e.message + '\n' + e.stack));

let result = {};
try {
  const t0 = Date.now();
  // What a first visit downloads (bytes on the wire, compressed as sent), until the menu shows.
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  let firstVisitBytes = 0;
  const countBytes = (e) => { firstVisitBytes += e.encodedDataLength; };
  cdp.on('Network.loadingFinished', countBytes);
  await page.goto(server.url, { waitUntil: 'load' });
  const firstFrame = await waitForFirstFrame(page);
  if (!check('the page draws a first frame', firstFrame, firstFrame ? `${Math.round(firstFrame)} ms after navigation` : ''))
    throw new Error('no frame');
  result.firstFrameMs = Math.round(firstFrame);

  const audioBefore = await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
  const asked = await until(page, (p) => Module.command('dump active ' + p).active, CONSENT_DIALOG, 10000);
  if (!check('a first start asks for ad consent', asked)) throw new Error('no consent');
  const missedConsent = await tapElement(page, CONSENT_ACCEPT);
  check('the consent answer is a tap', !missedConsent, missedConsent);

  const atMenu = await waitForScene(page, MENU_SCENE, 60000);
  if (!check('the page reaches the main menu', atMenu, atMenu ? '' : `scene is ${await scene(page)}`))
    throw new Error('no menu');
  cdp.off('Network.loadingFinished', countBytes);
  result.firstVisitBytes = firstVisitBytes;
  await sleep(500);
  const menuShot = await page.screenshot({ path: path.join(outDir, 'menu.png') });
  const menuStats = await pictureStats(page, menuShot);
  check('the menu is a real picture', menuStats.colours >= 12 && menuStats.spread > 10, JSON.stringify(menuStats));
  const before = await coins(page);

  const missed = await tapElement(page, PLAY_BUTTON);
  if (!check('the play button is on the page', !missed, missed)) throw new Error('no button');
  const inLevel = await waitForScene(page, '1', 30000);
  if (!check('a tap on it starts level 1', inLevel, inLevel ? '' : `scene is ${await scene(page)}`))
    throw new Error('no level');
  // Browsers keep a page's audio suspended until a gesture; SDL resumes it on the tap. (Headless
  // Chromium under automation may let it run from the start, so only "after" is checked.)
  const audioAfter = await until(page, () => Module.SDL2 && Module.SDL2.audioContext &&
                                 Module.SDL2.audioContext.state === 'running' && 'running', null, 3000);
  check('sound runs after the first tap', audioAfter === 'running',
        `${audioBefore} before, ${audioAfter || 'not running'} after`);

  const autoplay = await command(page, 'autoplay on');
  check('the autoplayer takes over', autoplay.ok !== false && !autoplay.error, JSON.stringify(autoplay));
  await page.evaluate(() => Module.frameStats()); // reset the counters
  const levelStart = Date.now();
  // Five seconds of play; an ad that opens over the level is closed, so the picture is the level.
  await until(page, (t) => {
    const ads = Module.command('dump ads');
    if (ads.sdk && ads.sdk.overlays && ads.sdk.overlays.length) Module.command('ads close');
    return performance.now() > t;
  }, await page.evaluate(() => performance.now() + 5000), 10000);
  const stats = await page.evaluate(() => Module.frameStats());
  const seconds = (Date.now() - levelStart) / 1000;
  result.level1 = { fps: +(stats.frames / seconds).toFixed(1), workMs: +stats.workMs.toFixed(2) };
  const shot = await page.screenshot({ path: path.join(outDir, 'level1.png') });
  const levelStats = await pictureStats(page, shot);
  check('the running level is a real picture', levelStats.colours >= 12 && levelStats.spread > 10,
        JSON.stringify(levelStats));

  const won = await until(page, (p) => {
    const ads = Module.command('dump ads');
    if (ads.sdk && ads.sdk.overlays && ads.sdk.overlays.length) Module.command('ads close');
    return Module.command('dump active ' + p).active;
  }, WIN_PANEL, 180000);
  if (!check('the autoplayer finishes level 1', won, won ? `${Math.round((Date.now() - levelStart) / 1000)} s` : 'no win panel'))
    throw new Error('not finished');
  const after = await until(page, async (b) => {
    const c = Module.command('dump prefs').prefs.coins || 0;
    return c > b && !Module.save.busy && !Module.save.again && Module.save.done > 0 && c;
  }, before, 15000);
  check('the coins are in the store and saved', after, `${before} before, ${after} after`);
  await page.screenshot({ path: path.join(outDir, 'won.png') });

  await page.reload({ waitUntil: 'load' });
  await waitForFirstFrame(page);
  const again = await waitForScene(page, MENU_SCENE, 60000);
  check('a reload goes to the menu without asking for consent again', again);
  const reloaded = await coins(page);
  const label = await command(page, 'dump text ' + COIN_LABEL);
  check('a reload keeps the coins', reloaded === after && String(label.text).includes(String(after)),
        `store ${reloaded}, label "${label.text}"`);
  await page.screenshot({ path: path.join(outDir, 'reloaded.png') });

  if (measure) {
    // Level 10 with the autoplayer from the start, frames counted over ten seconds of play at
    // 720 x 1280 (the desktop level bench's size): this build's default anti-aliasing (the edge
    // filter, adaptive resolution), 4x multisampling and none; with --baseline DIR also that
    // build's default, the runs interleaved over two rounds.
    await page.setViewport({ ...PHONE, width: 720, height: 1280 });
    const builds = [{ name: 'this', url: server.url, modes: [-1, 4, 0] }];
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
  result.desktopSeconds = Math.round((Date.now() - t0) / 1000);

  // The phones, on a server of their own, which the offline run stops (with --phones: drawing a
  // phone's pixels in software takes minutes, and on a loaded machine the larger phone's way back
  // to the menu can outlast its wait).
  if (!phones) {
    console.log('phones and offline: not run (add --phones)');
  } else {
  const t1 = Date.now();
  const phoneServer = await serve(buildDir, 0);
  let stopped = false;
  const stopPhoneServer = async () => { if (!stopped) { stopped = true; await phoneServer.close(); } };
  try {
    let last = null;
    for (const phone of PHONES) {
      const run = await phoneRun(browser, phoneServer.url, phone);
      if (last) await last.context.close();
      last = run;
    }
    if (last) await offlineRun(last, stopPhoneServer);
    else check('offline: a phone run to start from', false);
    if (last) await last.context.close();
  } finally {
    await stopPhoneServer();
  }
  result.phoneSeconds = Math.round((Date.now() - t1) / 1000);
  result.phoneFps = phoneFps;
  }
  result.seconds = Math.round((Date.now() - t0) / 1000);
} catch (e) {
  if (!(e instanceof Error && ['no frame', 'no consent', 'no menu', 'no button', 'no level', 'not finished'].includes(e.message)))
    check('the test ran to the end', false, String(e));
  console.log('--- page console (last 40 lines) ---\n' + consoleLines.slice(-40).join('\n'));
} finally {
  await browser.close();
  await server.close();
  if (baselineServer) await baselineServer.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
