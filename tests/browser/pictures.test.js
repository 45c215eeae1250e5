// Banners and logos are asked for at the width the page draws them (times
// the screen's pixel ratio, rounded up to the launcher's steps), and arrive
// that wide.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { startBrowser, startLauncher } from './harness.js';

const STEPS = [240, 360, 480, 720, 960, 1440];
// Enough cards for a fling past hundreds of them; all share one picture.
const COUNT = 600;

// A store-sized RGB picture, so that every step is a real scaling.
function png(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = y * (width * 3 + 1) + 1 + x * 3;
      rows[at] = (x * 255) / width;
      rows[at + 1] = (y * 255) / height;
      rows[at + 2] = (x + y) % 256;
    }
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

function pictureLibrary(root) {
  const banner = path.join(root, 'banner.png');
  const logo = path.join(root, 'logo.png');
  fs.writeFileSync(banner, png(1920, 1080));
  fs.writeFileSync(logo, png(1200, 400));
  const library = [];
  for (let i = 0; i < COUNT; i += 1) {
    library.push({
      id: `pic:${i}`, corvane_game_id: '', name: `Picture ${String(i).padStart(2, '0')}`, publisher: '', developer: 'Studio',
      store_app_id: '', manufacturer: '', kind: 'game', install_location: '', launch_target: `steam://install/${i}`,
      launch_args: '', size_bytes: 0, banner_path: banner, logo_path: logo, executable: '', source: 'Steam',
      owned: true, installed: false, last_played: 0,
    });
  }
  return { library, config: {} };
}

let launcher;
before(async () => {
  launcher = await startLauncher(pictureLibrary);
});
after(async () => {
  await launcher?.stop();
});

// Each banner drawn in or near the view: the width its address asks for,
// the step its drawn width calls for, and the width it arrived with once
// loaded. The grid's cards load their pictures lazily: those far beyond the
// view may never load, so only those the browser loads at once (well within
// its 1,250 px margin) are waited for, and none for longer than a few seconds.
function banners(page) {
  return page.evaluate(async (steps) => {
    const inView = (img) => {
      const r = img.getBoundingClientRect();
      return r.bottom > 0 && r.top < innerHeight + 1000 && r.right > 0 && r.left < innerWidth;
    };
    const imgs = [...document.querySelectorAll('#gameGrid img[data-art]')].filter(inView);
    const loaded = (img) => Promise.race([img.decode().catch(() => {}), new Promise((r) => setTimeout(r, 5000))]);
    await Promise.all(imgs.map(loaded));
    return imgs.map((img) => {
      const drawn = Math.ceil(img.closest('.card-art').getBoundingClientRect().width * devicePixelRatio);
      return {
        asked: Number(new URL(img.src).searchParams.get('width')),
        wanted: steps.find((s) => s >= drawn) ?? 0,
        natural: img.naturalWidth,
      };
    });
  }, STEPS);
}

for (const deviceScaleFactor of [1, 2]) {
  describe(`pictures at pixel ratio ${deviceScaleFactor}`, () => {
    let browser;
    let page;
    before(async () => {
      browser = await startBrowser({ deviceScaleFactor });
      page = await browser.newPage(launcher.url);
      await page.click('#scopeOwned');
      await page.locator('#gameGrid img[data-art]').first().waitFor();
    });
    after(async () => {
      await browser?.stop();
    });

    it('asks for each banner at the step of its drawn width, and gets it that wide', async () => {
      for (const width of [1440, 900]) {
        await page.setViewportSize({ width, height: 900 });
        // The grid takes its new columns in the frame after the resize, and
        // its cards ask for their new width after that.
        await page.waitForFunction(() => [...document.querySelectorAll('#gameGrid .game-card')]
          .every((card) => card.getBoundingClientRect().width > 100));
        let seen = await banners(page);
        for (let tries = 0; tries < 20 && seen.some((b) => b.asked !== b.wanted || b.natural !== b.wanted); tries += 1) {
          await page.waitForTimeout(250);
          seen = await banners(page);
        }
        assert.ok(seen.length >= 4, `${width}: ${seen.length} banners drawn`);
        for (const b of seen) {
          assert.ok(b.wanted > 0, `${width}: a card's banner is drawn narrower than the largest step`);
          assert.equal(b.asked, b.wanted, `${width}: asked for ${b.asked}, drawn needs ${b.wanted}`);
          assert.equal(b.natural, b.wanted, `${width}: arrived ${b.natural} wide`);
        }
      }
    });

    it('releases the cards scrolled past while their pictures were still loading', async () => {
      // The browser's own count of live nodes, after full collections:
      // detached cards that something still holds stay in it.
      const session = await page.context().newCDPSession(page);
      await session.send('Performance.enable');
      const liveNodes = async () => {
        await session.send('HeapProfiler.collectGarbage');
        await session.send('HeapProfiler.collectGarbage');
        const { metrics } = await session.send('Performance.getMetrics');
        return metrics.find((m) => m.name === 'Nodes').value;
      };
      await page.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
      await page.waitForTimeout(500);
      const before = await liveNodes();
      const cut = await page.evaluate(async () => {
        const main = document.querySelector('.main');
        let started = 0;
        const seen = new Set();
        for (let n = 1; n <= 100; n += 1) {
          main.scrollTop = Math.round(((main.scrollHeight - main.clientHeight) * n) / 100);
          await new Promise((r) => requestAnimationFrame(r));
          for (const img of document.querySelectorAll('#gameGrid img[data-art]')) {
            if (!seen.has(img)) started += img.complete ? 0 : 1;
            seen.add(img);
          }
        }
        return started;
      });
      // Released cards go with the next collections once their cut-off loads
      // have settled, which a loaded machine may take a few seconds to do;
      // cards something still holds never go.
      await page.waitForTimeout(1000);
      let after = await liveNodes();
      for (let tries = 0; tries < 10 && after >= before + 400; tries += 1) {
        await page.waitForTimeout(500);
        after = await liveNodes();
      }
      await session.detach();
      assert.ok(cut > 50, `only ${cut} pictures were loading during the fling`);
      assert.ok(after < before + 400, `${before} nodes before the fling, ${after} after`);
    });

    it('asks for the hero logo at the width the hero draws it', async () => {
      const logo = page.locator('#heroLogo img');
      await logo.waitFor();
      const src = await logo.getAttribute('src');
      const expected = STEPS.find((s) => s >= 180 * deviceScaleFactor);
      assert.equal(new URL(src, launcher.url).searchParams.get('width'), String(expected));
      const natural = await logo.evaluate(async (img) => {
        await img.decode();
        return img.naturalWidth;
      });
      assert.equal(natural, expected);
    });
  });
}
