// Where a scrolling frame of the page goes, for finding what to make cheaper
// (bench/frontend_bench.mjs measures; this explains). Loads a library of
// COUNT entries (bench/frontend_library.mjs) in Debian's headless Chromium,
// scrolls the main panel 120 px a frame for 240 frames as the bench's wheel
// row does, under Chromium's tracing, and prints:
//   - the missed frames (tracing itself costs some);
//   - per frame, the time of each kind of traced work on each thread (the
//     renderer's main thread, the raster workers, the compositors);
//   - how many tiles were rastered, per composited layer;
//   - the layers at the end, with the element each starts with and why
//     Chromium composited it.
// BENCH_STYLE adds CSS to the page, as in frontend_bench.mjs.
// Usage: node bench/frontend_trace.mjs [COUNT]   (after bench/frontend.sh has
// built the launcher and installed the browser tests' packages)
import { startBrowser, startLauncher } from '../tests/browser/harness.js';
import { library, scrollInFrames } from './frontend_library.mjs';

const count = Number(process.argv[2] || 5000);
const STYLE = process.env.BENCH_STYLE || '';
const FRAMES = 240;
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'cc', 'viz', 'blink', 'benchmark'];

async function describeLayers(session, layers) {
  const out = [];
  for (const layer of layers) {
    let element = '';
    if (layer.backendNodeId) {
      try {
        const { node } = await session.send('DOM.describeNode', { backendNodeId: layer.backendNodeId });
        const attributes = node.attributes || [];
        const cls = attributes[attributes.indexOf('class') + 1];
        element = node.nodeName.toLowerCase() + (attributes.includes('class') && cls ? `.${cls.split(' ').join('.')}` : '');
      } catch {
        // the element left the document meanwhile
      }
    }
    let reasons = '';
    try {
      const answer = await session.send('LayerTree.compositingReasons', { layerId: layer.layerId });
      reasons = (answer.compositingReasonIds || answer.compositingReasons || []).join(', ');
    } catch {
      // the layer is gone
    }
    out.push(`${layer.layerId} ${layer.width}x${layer.height} ${element || '-'} (${reasons || 'no reason given'})`);
  }
  return out;
}

const browser = await startBrowser();
const launcher = await startLauncher(library(count));
try {
  const page = await browser.newPage(launcher.url);
  await page.goto(launcher.url);
  await page.waitForSelector('#gameGrid .game-card');
  if (STYLE) await page.addStyleTag({ content: STYLE });
  await page.waitForTimeout(2500);

  const session = await page.context().newCDPSession(page);
  let tree = null;
  session.on('LayerTree.layerTreeDidChange', (e) => {
    if (e.layers) tree = e.layers;
  });
  await session.send('DOM.getDocument', { depth: 0 });
  await session.send('LayerTree.enable');
  const events = [];
  session.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
  await session.send('Tracing.start', { categories: CATEGORIES.join(','), transferMode: 'ReportEvents' });
  const { dropped } = await scrollInFrames(page, FRAMES, 'wheel');
  await session.send('Tracing.end');
  await complete;

  const threads = {};
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threads[`${e.pid}:${e.tid}`] = e.args.name;
  const time = new Map();
  const tiles = new Map();
  for (const e of events) {
    if (e.ph !== 'X') continue;
    if (e.dur) {
      const key = `${threads[`${e.pid}:${e.tid}`] || '?'}: ${e.name}`;
      time.set(key, (time.get(key) || 0) + e.dur / 1000);
    }
    if (e.name === 'RasterTask' && e.args?.tileData) {
      const layer = e.args.tileData.layerId;
      tiles.set(layer, (tiles.get(layer) || 0) + 1);
    }
  }
  console.log(`${count} entries, ${FRAMES} frames of 120 px: ${dropped} missed (under tracing)`);
  console.log('\nper frame, by thread and work (the 30 largest; nested work is counted in its parent too):');
  for (const [key, ms] of [...time].sort((a, b) => b[1] - a[1]).slice(0, 30))
    console.log(`${(ms / FRAMES).toFixed(2).padStart(7)} ms  ${key}`);
  const rastered = [...tiles].sort((a, b) => b[1] - a[1]);
  console.log(`\ntiles rastered: ${rastered.reduce((sum, [, n]) => sum + n, 0)} in ${rastered.length} layers; the most:`);
  for (const [layer, n] of rastered.slice(0, 8)) console.log(`  layer ${layer}: ${n}`);
  console.log('\nlayers at the end:');
  for (const line of await describeLayers(session, tree || [])) console.log(`  ${line}`);
} finally {
  await launcher.stop();
  await browser.context.close();
}
