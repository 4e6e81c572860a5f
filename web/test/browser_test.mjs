// The browser test: plays the page in Debian's headless chromium as a player would, through the
// DevTools protocol (puppeteer-core; Chromium's own --screenshot captures before the game draws).
//
//   node web/test/browser_test.mjs BUILD_DIR OUT_DIR [--measure]
//
// Prints one line per check and ends with "N passed, N failed"; exits 1 when a check failed.
// With --measure it also plays level 10 with the autoplayer and prints its frame times as JSON.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const [buildDir, outDir, ...flags] = process.argv.slice(2);
const measure = flags.includes('--measure');
if (!buildDir || !outDir) {
  console.error('usage: browser_test.mjs BUILD_DIR OUT_DIR [--measure]');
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
// A phone in portrait: the page letterboxes the game's canvas into it.
const PHONE = { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true };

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
    // Level 10 with the autoplayer from the start, frames counted over ten seconds of play, with
    // the default 4x multisampling and without, at 720 x 1280 (the desktop level bench's size).
    await page.setViewport({ ...PHONE, width: 720, height: 1280 });
    for (const msaa of [-1, 0]) {
      await page.goto(server.url + `?scene=10&autoplay=1&msaa=${msaa}`, { waitUntil: 'load' });
      await waitForFirstFrame(page);
      await sleep(2000);
      await page.evaluate(() => Module.frameStats());
      const m0 = Date.now();
      await sleep(10000);
      const s = await page.evaluate(() => Module.frameStats());
      const secs = (Date.now() - m0) / 1000;
      result[msaa === 0 ? 'level10NoMsaa' : 'level10'] = {
        fps: +(s.frames / secs).toFixed(1), frameMs: +((secs * 1000) / s.frames).toFixed(1),
        workMs: +s.workMs.toFixed(2) };
      await page.screenshot({ path: path.join(outDir, `level10${msaa === 0 ? '-nomsaa' : ''}.png`) });
    }
  }
  result.seconds = Math.round((Date.now() - t0) / 1000);
} catch (e) {
  if (!(e instanceof Error && ['no frame', 'no consent', 'no menu', 'no button', 'no level', 'not finished'].includes(e.message)))
    check('the test ran to the end', false, String(e));
  console.log('--- page console (last 40 lines) ---\n' + consoleLines.slice(-40).join('\n'));
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
