// The page's drawing speed in Debian's headless Chromium against the real
// launcher, for libraries of 5,000 and 500 entries and, as the baseline of
// the same run, one of 50 (what any frame of this page costs on this machine
// at this moment):
//   - first draw: from the bootstrap answer to the first frame after the grid
//     was built (script work, then the frame that paints it);
//   - redraw: one search keystroke that keeps every entry, so the whole grid
//     is rebuilt, up to the next frame.
// Goal: a redraw under 100 ms at 5,000 entries.
// Usage: bench/frontend.sh [loads] [keystrokes]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrowser, startLauncher } from '../tests/browser/harness.js';

const loads = Number(process.argv[2] || 5);
const keystrokes = Number(process.argv[3] || 11);
const pictures = path.join(import.meta.dirname, '..', 'tests', 'browser', 'fixtures');
const SOURCES = ['Steam', 'Epic Games', 'Battle.net', 'EA', 'Ubisoft', 'Xbox', 'Rockstar Games', 'GOG', 'Riot', '', 'Installed'];
const WORDS = ['Iron', 'Star', 'Shadow', 'River', 'Crown', 'Echo', 'Night', 'Frost', 'Ember', 'Vale', 'Rogue', 'Signal'];

function library(count) {
  return (root) => {
    const now = Math.floor(Date.now() / 1000);
    const games = [];
    for (let i = 0; i < count; i += 1) {
      const folder = path.join(root, 'games', `g${i}`);
      const installed = i % 10 !== 0;
      if (installed) fs.mkdirSync(folder, { recursive: true });
      const name = `Game ${WORDS[i % WORDS.length]} ${WORDS[(i * 7) % WORDS.length]} ${i}`;
      games.push({
        id: `bench:${i}`, corvane_game_id: '', name, publisher: `Publisher ${i % 40}`, developer: i % 5 ? `Studio ${i % 90}` : '',
        store_app_id: '', manufacturer: '', kind: 'game', install_location: installed ? folder : '',
        launch_target: path.join(folder, 'game.exe'), launch_args: '', size_bytes: (i * 7919) % 100000 * 1048576,
        banner_path: i % 3 === 0 ? path.join(pictures, 'banner-wide.png') : '', logo_path: '', executable: '',
        source: SOURCES[i % SOURCES.length], owned: true, installed, last_played: i % 4 ? now - i * 3600 : 0,
      });
    }
    return { library: games, config: {} };
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In every page, before its own script: the first frame after the first
// draw (its animation-frame callback, then a message, which Chromium delivers
// once that frame is painted and before timers), and the Event Timing entries
// of keystrokes: from the key's time stamp to the next paint after its
// handlers, and how long the handlers ran.
const PROBES = `
  window.benchKeys = [];
  new PerformanceObserver((list) => {
    if (list.getEntries().some((e) => e.name === 'corvane:first-draw')) {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => performance.mark('bench:first-frame');
        channel.port2.postMessage(0);
      });
    }
  }).observe({ entryTypes: ['mark'] });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.benchKeys.push({ name: e.name, duration: e.duration, handlers: e.processingEnd - e.processingStart });
  }).observe({ type: 'event', durationThreshold: 16, buffered: true });
`;

async function measure(browser, count) {
  const launcher = await startLauncher(library(count));
  const firstDraw = [];
  const firstFrame = [];
  const redrawScript = [];
  const redrawFrame = [];
  try {
    for (let i = 0; i < loads; i += 1) {
      log('load', count, i);
      const page = await browser.newPage();
      await page.addInitScript(PROBES);
      await page.goto(launcher.url);
      const marks = await page.evaluate(async () => {
        while (performance.getEntriesByName('bench:first-frame').length === 0) await new Promise((r) => setTimeout(r, 20));
        const at = (name) => performance.getEntriesByName(name)[0].startTime;
        return {
          cards: document.querySelectorAll('#gameGrid .game-card').length,
          script: at('corvane:first-draw') - at('corvane:bootstrap-answer'),
          frame: at('bench:first-frame') - at('corvane:bootstrap-answer'),
        };
      });
      firstDraw.push(marks.script);
      firstFrame.push(marks.frame);

      log('marks', JSON.stringify(marks));
      if (i === 0) {
        // "g" is in every name: each keystroke rebuilds the whole grid (the
        // Backspace after it as well). Event Timing reports only keystrokes
        // that took 16 ms or more; a missing entry counts as 16 ms.
        await page.focus('#searchInput');
        for (let k = 0; k < keystrokes; k += 1) {
          await page.evaluate(() => { window.benchKeys = []; });
          await page.keyboard.press(k % 2 ? 'Backspace' : 'g');
          await page.waitForTimeout(400);
          const entries = await page.evaluate(() => window.benchKeys);
          const input = entries.filter((e) => e.name === 'input' || e.name === 'keydown');
          redrawFrame.push(Math.max(16, ...input.map((e) => e.duration)));
          redrawScript.push(Math.max(0, ...input.map((e) => e.handlers)));
        }
      }
      await page.close();
      if (marks.cards === 0) throw new Error('nothing was drawn');
    }
  } finally {
    await launcher.stop();
  }
  return {
    entries: count,
    firstDrawScript: median(firstDraw),
    firstDrawFrame: median(firstFrame),
    redrawScript: median(redrawScript),
    redrawFrame: median(redrawFrame),
  };
}

const browser = await startBrowser();
const started = Date.now();
const log = (...a) => process.env.BENCH_DEBUG && console.error(((Date.now() - started) / 1000).toFixed(1), ...a);
try {
  const results = [];
  for (const count of [50, 500, 5000]) results.push(await measure(browser, count));
  const [baseline, , large] = results;
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores; medians of ${loads} loads and ${keystrokes} keystrokes`);
  console.log('entries  first draw (script / to frame)   redraw (script / to paint)');
  for (const r of results) {
    console.log(`${String(r.entries).padStart(7)}  ${ms(r.firstDrawScript).padStart(10)} / ${ms(r.firstDrawFrame).padEnd(12)}        ${ms(r.redrawScript).padStart(10)} / ${ms(r.redrawFrame)}`);
  }
  console.log(`ratio 5000/50: first draw ${(large.firstDrawFrame / baseline.firstDrawFrame).toFixed(2)}x, redraw ${(large.redrawFrame / baseline.redrawFrame).toFixed(2)}x`);
  console.log(`goal: redraw under 100 ms at 5000 entries: ${large.redrawFrame < 100 ? 'met' : 'NOT met'} (${ms(large.redrawFrame)}; script ${ms(large.redrawScript)})`);
} finally {
  await browser.stop();
}
