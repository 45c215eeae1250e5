// A screen of cards whose banners are store-sized pictures (bench/pictures.sh
// makes them), in headless Chromium against the real launcher, twice: with
// the stored pictures (the page's requests with their width taken out, as
// the page asked before it named one) and with the scaled ones. For each:
// the bytes of the picture answers, the time from opening the page until
// every drawn banner has loaded, and the time to decode those banners
// (createImageBitmap of each answer's bytes, one after another).
//   node bench/pictures_bench.mjs FOLDER COUNT [ROUNDS]
import os from 'node:os';
import path from 'node:path';
import { startBrowser, startLauncher } from '../tests/browser/harness.js';

const [folder, countText, roundsText] = process.argv.slice(2);
const count = Number(countText || 24);
const rounds = Number(roundsText || 3);

function library() {
  const games = [];
  for (let i = 0; i < count; i += 1) {
    games.push({
      id: `pic:${i}`, corvane_game_id: '', name: `Banner ${String(i).padStart(2, '0')}`, publisher: '', developer: 'Studio',
      store_app_id: '', manufacturer: '', kind: 'game', install_location: '', launch_target: `steam://install/${i}`,
      launch_args: '', size_bytes: 0, banner_path: path.join(folder, `banner-${i}.jpg`), logo_path: '', executable: '',
      source: 'Steam', owned: true, installed: false, last_played: 0,
    });
  }
  return { library: games, config: {} };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function screenOfCards(launcher, stored) {
  const browser = await startBrowser(); // a fresh profile: nothing cached
  try {
    const page = await browser.newPage();
    // Both ways go through the same interception, so that it costs both the same.
    await page.route('**/api/asset?**', (route) => {
      const url = new URL(route.request().url());
      if (stored) url.searchParams.delete('width');
      return route.continue({ url: url.toString() });
    });
    const session = await page.context().newCDPSession(page);
    await session.send('Network.enable');
    const assets = new Set();
    let bytes = 0;
    session.on('Network.requestWillBeSent', (e) => {
      if (e.request.url.includes('/api/asset')) assets.add(e.requestId);
    });
    let finished = 0;
    session.on('Network.loadingFinished', (e) => {
      if (!assets.has(e.requestId)) return;
      bytes += e.encodedDataLength;
      finished += 1;
    });
    const started = Date.now();
    await page.goto(launcher.url);
    await page.click('#scopeOwned');
    await page.locator('#gameGrid img[data-art]').first().waitFor();
    await page.waitForFunction(() => {
      const main = document.querySelector('.main').getBoundingClientRect();
      const shown = [...document.querySelectorAll('#gameGrid img[data-art]')]
        .filter((img) => img.getBoundingClientRect().top < main.bottom);
      return shown.length > 0 && shown.every((img) => img.complete && img.naturalWidth > 0);
    }, null, { polling: 20, timeout: 60000 });
    const loaded = Date.now() - started;
    // What arrived until then: the cards in view, those of the grid's margin
    // that lazy loading fetched as well, and the hero's backdrop.
    const arrived = { bytes, requests: finished };
    const decode = await page.evaluate(async () => {
      const main = document.querySelector('.main').getBoundingClientRect();
      const urls = [...document.querySelectorAll('#gameGrid img[data-art]')]
        .filter((img) => img.getBoundingClientRect().top < main.bottom).map((img) => img.src);
      let total = 0;
      let width = 0;
      for (const url of urls) {
        const blob = await (await fetch(url, { cache: 'force-cache' })).blob();
        const t = performance.now();
        const bitmap = await createImageBitmap(blob);
        total += performance.now() - t;
        width = bitmap.width;
        bitmap.close();
      }
      return { total, shown: urls.length, width };
    });
    return { ...arrived, loaded, ...decode };
  } finally {
    await browser.stop();
  }
}

const launcher = await startLauncher(library);
try {
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores; medians of ${rounds} rounds; 1440 x 900, pixel ratio 1`);
  // The first scaled round is the one in which the launcher scales and
  // caches; the later ones are answered from its cache.
  console.log('| pictures | banners on screen | picture answers until they loaded | page open to banners loaded (first round) | decode of the banners on screen | picture width |');
  console.log('|---|---:|---:|---:|---:|---:|');
  for (const stored of [true, false]) {
    const runs = [];
    for (let r = 0; r < rounds; r += 1) runs.push(await screenOfCards(launcher, stored));
    console.log(`| ${stored ? 'stored (no width)' : 'scaled (width)'} | ${runs[0].shown} | ${median(runs.map((x) => x.requests))}: ${(median(runs.map((x) => x.bytes)) / 1024).toFixed(0)} KB | ` +
      `${median(runs.map((x) => x.loaded))} ms (${runs[0].loaded} ms) | ${median(runs.map((x) => x.total)).toFixed(1)} ms | ${runs[0].width} px |`);
  }
} finally {
  await launcher.stop();
}
