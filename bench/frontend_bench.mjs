// The page's speed and size in Debian's headless Chromium against the real
// launcher, for libraries of 50 (the baseline of the same run: what any frame
// of this page costs on this machine at this moment), 500, 5,000 and 20,000
// entries:
//   - first draw: from the bootstrap answer to the first frame after the grid
//     was built (script work, then the frame that paints it);
//   - redraw: one search keystroke that keeps every entry, up to the next
//     paint (and how long its handlers ran);
//   - scroll: the main panel from top to bottom in a fixed number of frames
//     (a fling: each frame jumps a long way), counting the frames that took
//     longer than one display interval, and the longest frame;
//   - wheel: the main panel scrolled 120 px a frame (a mouse wheel at an
//     ordinary speed) for the same number of frames, counted the same way,
//     with the renderer's main-thread time per frame in layout and in all;
//   - jump: the main panel moved at once to the middle, the end, a quarter,
//     the top and three quarters: the time from the move to the end of the
//     first frame that shows every card of the view in its place (the worst
//     of the five);
//   - poll: the status polls of a scan that changes nothing (the scan request
//     is answered by the bench, so polling runs against a library that stays
//     as it is): script time from the answer's arrival to the end of its
//     handling;
//   - memory: the page's JavaScript heap after a collection, its DOM nodes,
//     and the resident size of the browser's renderer processes.
// Goals at 5,000: redraw under 100 ms to paint, ratio 5,000/50 under 1.5; a
// poll with no change under 1 ms of script. At 5,000 and 20,000: at most 10
// more dropped frames in the wheel scroll than at 50, and a full view of
// cards within 50 ms of a jump.
// Usage: bench/frontend.sh [loads] [keystrokes] [sizes, comma-separated]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { startBrowser, startLauncher } from '../tests/browser/harness.js';
import { library, scrollInFrames } from './frontend_library.mjs';

const loads = Number(process.argv[2] || 5);
const keystrokes = Number(process.argv[3] || 11);
const sizes = (process.argv[4] || '50,500,5000,20000').split(',').map(Number);
const SCROLL_FRAMES = 240;
// BENCH_POLLS=0 leaves the polls out (they take up to two minutes per size
// where they pile up).
const POLLS = Number(process.env.BENCH_POLLS ?? 7);
// BENCH_STYLE: CSS added to every page after its own, to measure a change of
// the look before making it.
const STYLE = process.env.BENCH_STYLE || '';
const median = (values) => (values.length ? [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] : NaN);

// In every page, before its own script: the first frame after the first
// draw (its animation-frame callback, then a message, which Chromium delivers
// once that frame is painted and before timers); the Event Timing entries of
// keystrokes (from the key's time stamp to the next paint after its handlers,
// and how long the handlers ran); and the time each status answer arrived,
// taken in the first reaction to it, before the page's own.
const PROBES = `
  window.benchKeys = [];
  window.benchStatusArrivals = [];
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
  const pageFetch = window.fetch;
  window.fetch = (input, init) => {
    const answer = pageFetch(input, init);
    if (String(input).startsWith('/api/status')) answer.then(() => window.benchStatusArrivals.push(performance.now()), () => {});
    return answer;
  };
`;

// CPU time used so far by every process of the bench's own browser
// (renderer, compositing, network), in ms.
function browserCpuMs(profile) {
  let ticks = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) continue;
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the process ended meanwhile
    }
  }
  return ticks * 10; // USER_HZ is 100 on Linux
}

// Resident size of the page's renderer process, in MB: the largest renderer
// of the bench's own browser (the others hold a blank page or browser UI).
function rendererMB(profile) {
  let largest = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      // Renderers rewrite their command line into one text.
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes('--type=renderer') || !cmd.includes(`--user-data-dir=${profile}`)) continue;
      const rss = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
      if (rss) largest = Math.max(largest, Number(rss[1]) / 1024);
    } catch {
      // the process ended meanwhile
    }
  }
  return largest;
}

// Frames of a scroll at 120 px a frame, from the top, as a mouse wheel at an
// ordinary speed moves the panel; the renderer's main-thread time in layout
// and in all its tasks over the scroll, and the CPU time of the whole
// browser, per frame (less bent by a loaded machine than the count of
// missed frames).
async function wheelFrames(page, profile) {
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const counters = async () => {
    const { metrics } = await session.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const start = await counters();
  const cpuStart = browserCpuMs(profile);
  const frames = await scrollInFrames(page, SCROLL_FRAMES, 'wheel');
  const cpu = (browserCpuMs(profile) - cpuStart) / SCROLL_FRAMES;
  const end = await counters();
  await session.detach();
  const perFrame = (name) => ((end[name] - start[name]) * 1000) / SCROLL_FRAMES;
  return { ...frames, layout: perFrame('LayoutDuration'), task: perFrame('TaskDuration'), cpu };
}


// The worst time, over jumps to several places, from the move to the end of
// the first frame whose document holds every card of the view in its place
// (read after the frame: a message sent from an animation-frame callback
// arrives once that frame is done).
async function jumpTimes(page) {
  return page.evaluate(async () => {
    const main = document.querySelector('.main');
    const grid = document.getElementById('gameGrid');
    const frame = () => new Promise((r) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => r();
      channel.port2.postMessage(0);
    }));
    const count = Number(grid.querySelector('.game-card')?.getAttribute('aria-setsize') || 0);
    const full = () => {
      const view = main.getBoundingClientRect();
      const cards = [...grid.querySelectorAll('.game-card')];
      if (cards.length === 0) return false;
      const box = cards[0].getBoundingClientRect();
      const style = getComputedStyle(grid);
      const pitch = box.height + parseFloat(style.rowGap);
      const columns = Math.round((grid.clientWidth + parseFloat(style.columnGap)) / (box.width + parseFloat(style.columnGap)));
      const top = grid.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor((view.top - top) / pitch)) * columns;
      const last = Math.min(count, Math.ceil((view.bottom - top) / pitch) * columns) - 1;
      const at = new Map(cards.map((c) => [Number(c.getAttribute('aria-posinset')) - 1, c]));
      for (let i = first; i <= last; i += 1) {
        const card = at.get(i);
        if (!card) return false;
        const r = card.getBoundingClientRect();
        if (Math.abs(r.top - (top + Math.floor(i / columns) * pitch)) > 1) return false;
      }
      return true;
    };
    const results = [];
    for (const place of [0.5, 1, 0.25, 0, 0.75]) {
      await frame();
      await new Promise((r) => setTimeout(r, 300));
      const started = performance.now();
      main.scrollTop = Math.round((main.scrollHeight - main.clientHeight) * place);
      let frames = 0;
      do {
        await frame();
        frames += 1;
      } while (!full() && frames < 60);
      results.push({ place, ms: performance.now() - started, frames });
    }
    return results.reduce((worst, r) => (r.ms > worst.ms ? r : worst));
  });
}

async function pollCost(page) {
  await page.route('**/api/scan', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: '{"ok":true}' }));
  await page.evaluate(() => {
    window.benchStatusArrivals = [];
    performance.clearMarks('corvane:status-applied');
  });
  await page.click('#scanBtn');
  // Polls that take longer than their interval pile up; what arrived within
  // two minutes is what there is.
  await page.waitForFunction((n) => performance.getEntriesByName('corvane:status-applied').length >= n, POLLS + 1, { timeout: 120000, polling: 200 })
    .catch(() => log('fewer polls than asked for'));
  return page.evaluate(() => {
    const applied = performance.getEntriesByName('corvane:status-applied').map((e) => e.startTime);
    // The first answer carries the library the page did not have a tag for.
    // Each handling is paired with the last arrival before it, not by count:
    // a poll in flight when the lists were cleared would shift every pair
    // by one poll interval.
    return applied.slice(1).map((end) => end - Math.max(...window.benchStatusArrivals.filter((t) => t <= end)))
      .filter(Number.isFinite);
  });
}

async function memory(browser, page) {
  const session = await page.context().newCDPSession(page);
  // Twice: cards dropped from the document go with a second full collection.
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.collectGarbage');
  await session.send('Performance.enable');
  const { metrics } = await session.send('Performance.getMetrics');
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? NaN;
  await session.detach();
  return { heapMB: metric('JSHeapUsedSize') / 1048576, nodes: metric('Nodes'), rendererMB: rendererMB(browser.profile) };
}

async function measure(browser, count) {
  const launcher = await startLauncher(library(count));
  const firstDraw = [];
  const firstFrame = [];
  const redrawScript = [];
  const redrawFrame = [];
  let scroll;
  let wheel;
  let jump;
  let polls;
  let mem;
  try {
    for (let i = 0; i < loads; i += 1) {
      log('load', count, i);
      const page = await browser.newPage();
      await page.addInitScript(PROBES);
      await page.goto(launcher.url);
      if (STYLE) await page.addStyleTag({ content: STYLE });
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
      if (marks.cards === 0) throw new Error('nothing was drawn');

      if (i === 0) {
        // "g" is in every name: each keystroke keeps every entry (the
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
        await page.waitForTimeout(1000);
        scroll = await scrollInFrames(page, SCROLL_FRAMES, 'fling');
        log('scroll', JSON.stringify(scroll));
        await page.waitForTimeout(1000);
        wheel = await wheelFrames(page, browser.profile);
        log('wheel', JSON.stringify(wheel));
        await page.waitForTimeout(1000);
        jump = await jumpTimes(page);
        log('jump', JSON.stringify(jump));
        // Pictures still loading keep the cards scrolled past alive.
        await page.waitForTimeout(2000);
        mem = await memory(browser, page);
      }
      // Last: polls that pile up can starve the heartbeat and end the
      // launcher.
      if (i === loads - 1 && POLLS > 0) {
        polls = await pollCost(page);
        log('polls', JSON.stringify(polls));
      }
      await page.close();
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
    scroll,
    wheel,
    jump,
    poll: polls ? median(polls) : NaN,
    mem,
  };
}

let git = '';
try {
  git = execFileSync('git', ['rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
} catch {
  git = '?';
}
const browser = await startBrowser();
const started = Date.now();
const log = (...a) => process.env.BENCH_DEBUG && console.error(((Date.now() - started) / 1000).toFixed(1), ...a);
try {
  const results = [];
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`commit ${git}; load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores; medians of ${loads} loads, ${keystrokes} keystrokes, ${POLLS} polls; scroll over ${SCROLL_FRAMES} frames`);
  console.log('| entries | first draw script / to frame | redraw script / to paint | fling dropped frames (longest) | wheel dropped frames (longest) | wheel per frame: layout / main thread / browser CPU | jump to a full view (frames) | poll, no change | JS heap | DOM nodes | page renderer RSS |');
  console.log('|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const count of sizes) {
    const r = await measure(browser, count);
    results.push(r);
    console.log(`| ${r.entries} | ${ms(r.firstDrawScript)} / ${ms(r.firstDrawFrame)} | ${ms(r.redrawScript)} / ${ms(r.redrawFrame)} | ` +
      `${r.scroll.dropped} of ${SCROLL_FRAMES} (${ms(r.scroll.longest)})${r.scroll.reachedBottom ? '' : ' not at the bottom'} | ` +
      `${r.wheel.dropped} of ${SCROLL_FRAMES} (${ms(r.wheel.longest)}) | ${r.wheel.layout.toFixed(2)} / ${r.wheel.task.toFixed(1)} / ${ms(r.wheel.cpu)} | ` +
      `${ms(r.jump.ms)} (${r.jump.frames}) | ` +
      `${Number.isNaN(r.poll) ? 'none answered' : `${r.poll.toFixed(2)} ms`} | ${r.mem.heapMB.toFixed(1)} MB | ${r.mem.nodes} | ${r.mem.rendererMB.toFixed(0)} MB |`);
  }
  console.log(`load average at the end ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  const baseline = results.find((r) => r.entries === 50);
  for (const r of results.filter((x) => x.entries >= 5000)) {
    if (baseline) {
      const more = r.wheel.dropped - baseline.wheel.dropped;
      console.log(`goal: wheel scroll at ${r.entries} entries at most 10 more dropped frames than at 50: ${more <= 10 ? 'met' : 'NOT met'} (${r.wheel.dropped} against ${baseline.wheel.dropped})`);
    }
    console.log(`goal: a full view within 50 ms of a jump at ${r.entries} entries: ${r.jump.ms <= 50 ? 'met' : 'NOT met'} (${ms(r.jump.ms)})`);
  }
  const large = results.find((r) => r.entries === 5000);
  if (baseline && large) {
    console.log(`ratio 5000/50: first draw ${(large.firstDrawFrame / baseline.firstDrawFrame).toFixed(2)}x, redraw ${(large.redrawFrame / baseline.redrawFrame).toFixed(2)}x (goal under 1.5x)`);
    console.log(`goal: redraw under 100 ms at 5000 entries: ${large.redrawFrame < 100 ? 'met' : 'NOT met'} (${ms(large.redrawFrame)}; script ${ms(large.redrawScript)})`);
    if (!Number.isNaN(large.poll)) console.log(`goal: a poll with no change under 1 ms of script at 5000 entries: ${large.poll < 1 ? 'met' : 'NOT met'} (${large.poll.toFixed(2)} ms)`);
  }
} finally {
  await browser.stop();
}
