// A library larger than the window: the grid holds only the cards near the
// view, yet scrolls, places, selects and walks by keyboard as one whole list;
// and status polls that change nothing change nothing in the page.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startBrowser, startLauncher } from './harness.js';
import { buildLibrary } from './fixtures.js';

const COUNT = 300;
const pad = (i) => String(i).padStart(3, '0');

function bigLibrary() {
  const library = [];
  for (let i = 0; i < COUNT; i += 1) {
    library.push({
      id: `grid:${pad(i)}`, corvane_game_id: '', name: `Title ${pad(i)}`, publisher: '', developer: `Studio ${i % 7}`,
      store_app_id: '', manufacturer: '', kind: 'game', install_location: '', launch_target: `steam://install/${i}`,
      launch_args: '', size_bytes: 0, banner_path: '', logo_path: '', executable: '', source: 'Steam', owned: true,
      installed: false, last_played: 0,
    });
  }
  return { library, config: {} };
}

let launcher;
let browser;
let page;

before(async () => {
  launcher = await startLauncher(bigLibrary);
  browser = await startBrowser();
  page = await browser.newPage(launcher.url);
  await page.locator('#allCount', { hasText: '300' }).waitFor();
  // Owned titles: the library holds no installed entry.
  await page.click('#scopeOwned');
  await page.locator('#gameGrid .game-card').first().waitFor();
});

after(async () => {
  await browser?.stop();
  await launcher?.stop();
});

const drawnIds = () => page.locator('#gameGrid .game-card').evaluateAll((cards) => cards.map((c) => c.dataset.id));
const activeId = () => page.evaluate(() => {
  const el = document.activeElement;
  const card = el?.closest('.game-card');
  return card ? { card: card.dataset.id, control: el === card ? 'card' : el.className } : null;
});
const scrollMain = (to) => page.evaluate(async (y) => {
  const main = document.querySelector('.main');
  main.scrollTop = y === 'bottom' ? main.scrollHeight : y;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
}, to);

// Every drawn card where the whole list would put it: row and column from its
// place in the list, rows one card height plus the gap apart.
async function placement() {
  // No card under the pointer: a hovered card is lifted a few pixels.
  await page.mouse.move(5, 5);
  await page.waitForTimeout(400);
  return page.evaluate(() => {
    const grid = document.getElementById('gameGrid');
    const style = getComputedStyle(grid);
    const gap = parseFloat(style.rowGap);
    const top = grid.getBoundingClientRect().top;
    const left = grid.getBoundingClientRect().left;
    const cards = [...grid.querySelectorAll('.game-card')];
    const height = cards[0].getBoundingClientRect().height;
    const width = cards[0].getBoundingClientRect().width;
    // From the widths, not the computed track list, which also names the
    // implicit tracks of misplaced cards.
    const columns = Math.round((grid.clientWidth + parseFloat(style.columnGap)) / (width + parseFloat(style.columnGap)));
    const wrong = cards.filter((c) => {
      const i = Number(c.getAttribute('aria-posinset')) - 1;
      const box = c.getBoundingClientRect();
      return Math.abs(box.top - (top + Math.floor(i / columns) * (height + gap))) > 1 ||
        Math.abs(box.left - (left + (i % columns) * (width + parseFloat(style.columnGap)))) > 1 ||
        c.dataset.id !== `grid:${String(i).padStart(3, '0')}` || c.getAttribute('aria-setsize') !== '300';
    }).map((c) => c.dataset.id);
    return { wrong, drawn: cards.length, gridHeight: grid.getBoundingClientRect().height, rows: Math.ceil(300 / columns), height, gap, columns };
  });
}

describe('windowed grid', () => {
  it('draws only the cards near the view, each in its place, and the whole list by scrolling', async () => {
    await scrollMain(0);
    let got = await placement();
    assert.ok(got.drawn > 0 && got.drawn < 100, `${got.drawn} cards drawn`);
    assert.deepEqual(got.wrong, []);
    assert.ok(Math.abs(got.gridHeight - (got.rows * got.height + (got.rows - 1) * got.gap)) <= 1, 'the grid is as tall as the whole list');
    assert.equal((await drawnIds())[0], 'grid:000');

    await scrollMain('bottom');
    got = await placement();
    assert.deepEqual(got.wrong, []);
    assert.equal((await drawnIds()).at(-1), 'grid:299');
    await screenshot(page, 'grid-bottom');

    // A redraw keeps the scroll position and what is drawn. (Typed without
    // focusing the field, which would scroll the panel up to it.)
    const search = (text) => page.evaluate((value) => {
      const input = document.getElementById('searchInput');
      input.value = value;
      input.dispatchEvent(new Event('input'));
      return document.querySelector('.main').scrollTop;
    }, text);
    const before = await page.evaluate(() => document.querySelector('.main').scrollTop);
    const ids = await drawnIds();
    assert.equal(await search('title'), before);
    assert.deepEqual(await drawnIds(), ids);
    await search('');
  });

  it('a narrower window lays the cards out again in fewer columns, and a wider one in more', async () => {
    await scrollMain(0);
    const wide = await placement();
    await page.setViewportSize({ width: 900, height: 900 });
    const narrow = await placement();
    await page.setViewportSize({ width: 1440, height: 900 });
    const again = await placement();
    assert.ok(narrow.columns < wide.columns, `${narrow.columns} columns at 900 px, ${wide.columns} at 1440 px`);
    assert.deepEqual(narrow.wrong, []);
    assert.ok(Math.abs(narrow.gridHeight - (narrow.rows * narrow.height + (narrow.rows - 1) * narrow.gap)) <= 1);
    assert.equal(again.columns, wide.columns);
    assert.deepEqual(again.wrong, []);
  });

  it('Tab and Shift+Tab walk on past the edge of the drawn window, and Enter selects there', async () => {
    await scrollMain(0);
    const ids = await drawnIds();
    const lastDrawn = ids.at(-1);
    const next = `grid:${pad(Number(lastDrawn.slice(5)) + 1)}`;
    assert.ok(!ids.includes(next));
    // The last control of the last drawn card, then Tab.
    await page.locator(`.game-card[data-id="${lastDrawn}"] [data-play]`).focus();
    await page.keyboard.press('Tab');
    assert.deepEqual(await activeId(), { card: next, control: 'card' });
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#heroName'), `Title ${next.slice(5)}`);
    assert.equal(await page.getAttribute(`.game-card[data-id="${next}"]`, 'class'), 'game-card selected');
    // Tab inside a card reaches its controls before the next card.
    await page.keyboard.press('Tab');
    assert.deepEqual(await activeId(), { card: next, control: 'card-fav' });
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await activeId(), { card: lastDrawn, control: 'run-btn run-install' });

    // From the bottom, backwards across the window's top edge.
    await scrollMain('bottom');
    const bottom = await drawnIds();
    const firstDrawn = bottom[0];
    const previous = `grid:${pad(Number(firstDrawn.slice(5)) - 1)}`;
    await page.locator(`.game-card[data-id="${firstDrawn}"]`).focus();
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await activeId(), { card: previous, control: 'run-btn run-install' });
  });

  it('keeps the focused card focused and the selection marked while they are scrolled out of the window', async () => {
    await scrollMain(0);
    const card = page.locator('.game-card[data-id="grid:002"]');
    await card.click();
    await card.focus();
    await scrollMain('bottom');
    assert.deepEqual(await activeId(), { card: 'grid:002', control: 'card' }, 'the focused card stays in the document');
    assert.equal(await page.textContent('#heroName'), 'Title 002');
    assert.deepEqual((await placement()).wrong, [], 'and in its place');

    // A click focuses the card too; with the focus gone, nothing keeps it drawn.
    await page.locator('.game-card[data-id="grid:297"]').click();
    await page.evaluate(() => document.activeElement.blur());
    await scrollMain(0);
    assert.deepEqual(await page.locator('#gameGrid .game-card.selected').evaluateAll((c) => c.map((e) => e.dataset.id)), []);
    await scrollMain('bottom');
    assert.deepEqual(await page.locator('#gameGrid .game-card.selected').evaluateAll((c) => c.map((e) => e.dataset.id)), ['grid:297']);
    assert.equal(await page.textContent('#heroName'), 'Title 297');
  });

  it('a change to one entry rebuilds its card alone and leaves the grid otherwise untouched', async () => {
    await scrollMain(0);
    await page.locator('.game-card[data-id="grid:003"]').click();
    await page.evaluate(() => {
      for (const c of document.querySelectorAll('#gameGrid .game-card')) c.seen = true;
      window.gridChanges = [];
      new MutationObserver((records) => {
        for (const r of records) window.gridChanges.push(r.target === document.getElementById('gameGrid') ? 'grid' : r.target.closest('.game-card').dataset.id);
      }).observe(document.getElementById('gameGrid'), { childList: true, subtree: true, attributes: true, characterData: true });
    });
    await page.click('#heroFavorite');
    await page.locator('#toastContainer .toast', { hasText: 'Added to Favorites.' }).waitFor();
    const result = await page.evaluate(() => ({
      fresh: [...document.querySelectorAll('#gameGrid .game-card')].filter((c) => !c.seen).map((c) => c.dataset.id),
      favorites: document.getElementById('favoriteCount').textContent,
    }));
    assert.deepEqual(result, { fresh: ['grid:003'], favorites: '1' });
    assert.equal(await page.textContent('.game-card[data-id="grid:003"] [data-favorite]'), '★');

    // Choosing the entry again, or another scope and back, changes no card.
    await page.evaluate(() => { window.gridChanges = []; });
    await page.locator('.game-card[data-id="grid:003"] .card-name').click();
    await page.fill('#searchInput', 'title');
    await page.fill('#searchInput', '');
    assert.deepEqual(await page.evaluate(() => window.gridChanges), []);
  });
});

describe('status polls', () => {
  it('starts no status poll while the previous one is still waiting for its answer', async () => {
    await page.route('**/api/scan', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: '{"ok":true}' }));
    let open = 0;
    let most = 0;
    let answered = 0;
    // A launcher that takes two seconds per status answer (polls every 600 ms).
    await page.route('**/api/status', async (route) => {
      open += 1;
      most = Math.max(most, open);
      await new Promise((r) => setTimeout(r, 2000));
      await route.continue();
      open -= 1;
      answered += 1;
    });
    await page.click('#scanBtn');
    while (answered < 3) await page.waitForTimeout(200);
    await page.unroute('**/api/status');
    await page.unroute('**/api/scan');
    assert.equal(most, 1);
    // A fresh page for the tests after this one: this one polls on.
    await page.reload();
    await page.locator('#allCount', { hasText: '300' }).waitFor();
    await page.click('#scopeOwned');
  });

  it('sends the tag of the answer it holds, and on 304 changes nothing in the page', async () => {
    const probe = await page.evaluate(async (token) => {
      const res = await fetch('/api/status', { headers: { 'X-Corvane-Token': token }, cache: 'no-store' });
      return res.headers.get('ETag');
    }, launcher.token);
    assert.match(probe || '', /^".+"$/, 'the status answer carries its tag');
    // The scan request is answered here, so that polling runs against a
    // library that does not change.
    await page.route('**/api/scan', (route) => route.fulfill({ status: 202, contentType: 'application/json', body: '{"ok":true}' }));
    // After its update check at start-up the page reads the status once
    // without a tag; that read is not a poll, so this page has no update check.
    await page.route('**/api/update/check', (route) => route.fulfill({ status: 404, body: '' }));
    await page.reload();
    await page.locator('#allCount', { hasText: '300' }).waitFor();
    await page.click('#scopeOwned');
    const polls = [];
    page.on('response', (res) => {
      if (new URL(res.url()).pathname === '/api/status') polls.push({ status: res.status(), sent: res.request().headers()['if-none-match'] || '', tag: res.headers().etag || '' });
    });
    await page.click('#scanBtn');
    await page.waitForFunction(() => performance.getEntriesByName('corvane:status-applied').length >= 2);
    await page.evaluate(() => {
      window.pageChanges = 0;
      new MutationObserver((records) => { window.pageChanges += records.length; })
        .observe(document.getElementById('app'), { childList: true, subtree: true, attributes: true, characterData: true });
    });
    // Response events reach the test a little after the page's own marks.
    while (polls.length < 2) await page.waitForTimeout(50);
    const seen = polls.length;
    await page.waitForFunction((n) => performance.getEntriesByName('corvane:status-applied').length >= n, seen + 3);
    const later = polls.slice(seen);
    assert.ok(later.length >= 2);
    for (const { status, sent } of later) assert.deepEqual({ status, sent }, { status: 304, sent: probe });
    assert.equal(await page.evaluate(() => window.pageChanges), 0);

    // A change made elsewhere: the next poll brings it with a new tag.
    await page.evaluate((token) => fetch('/api/favorite', {
      method: 'POST', headers: { 'X-Corvane-Token': token, 'Content-Type': 'application/json' }, body: JSON.stringify({ id: 'grid:005', favorite: true }),
    }), launcher.token);
    await page.locator('.game-card[data-id="grid:005"] .card-fav.active').waitFor();
    const changed = polls.find((p, i) => i >= seen && p.status === 200);
    assert.ok(changed && changed.tag && changed.tag !== probe, JSON.stringify(polls.slice(seen)));
    await page.unroute('**/api/scan');
    await page.unroute('**/api/update/check');
  });
});

describe('banners', () => {
  it('a banner that fails leaves its placeholder where the picture was, moving nothing', async () => {
    const small = await startLauncher(buildLibrary);
    try {
      const other = await browser.newPage();
      // The broken banner's answer waits until the page has been measured.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await other.route(/\/api\/asset\?id=ubisoft%3Abroken&kind=banner/, async (route) => {
        await held;
        await route.continue();
      });
      await other.goto(small.url);
      const broken = other.locator('.game-card[data-id="ubisoft:broken"]');
      await broken.locator('img[data-art]').waitFor();
      await other.mouse.move(5, 5);
      const boxes = () => other.locator('#gameGrid .game-card, #gameGrid .card-art').evaluateAll((els) => els.map((e) => {
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round).join(',');
      }));
      const before = await boxes();
      release();
      await broken.locator('.art-placeholder').waitFor();
      assert.equal(await broken.locator('img').count(), 0);
      assert.deepEqual(await boxes(), before);
      await other.close();
    } finally {
      await small.stop();
    }
  });
});

// A 5,000-entry library scrolled as a mouse wheel does: at every step the
// cards in view are the right ones, each once, in order and in place.
describe('scrolling a 5,000-entry library', () => {
  const TOTAL = 5000;
  const id = (i) => `wheel:${String(i).padStart(4, '0')}`;
  let big;
  let wheelPage;

  before(async () => {
    const pictures = new URL('./fixtures/', import.meta.url).pathname;
    big = await startLauncher(() => ({
      library: Array.from({ length: TOTAL }, (_, i) => ({
        id: id(i), corvane_game_id: '', name: `Wheel ${String(i).padStart(4, '0')}`, publisher: '', developer: 'Studio',
        store_app_id: '', manufacturer: '', kind: 'game', install_location: '', launch_target: `steam://install/${i}`,
        launch_args: '', size_bytes: 0, banner_path: i % 4 === 0 ? `${pictures}banner-wide.png` : '', logo_path: '',
        executable: '', source: 'Steam', owned: true, installed: false, last_played: 0,
      })),
      config: {},
    }));
    wheelPage = await browser.newPage(big.url);
    await wheelPage.locator('#allCount', { hasText: String(TOTAL) }).waitFor();
    await wheelPage.click('#scopeOwned');
    await wheelPage.locator('#gameGrid .game-card').first().waitFor();
  });

  after(async () => {
    await wheelPage?.close();
    await big?.stop();
  });

  // What is wrong with the drawn cards once the current frame is done: a
  // card twice, out of list order or out of place, or a card of a row in
  // view missing. Read after the frame, as the user would see it.
  const problems = () => wheelPage.evaluate(async (total) => {
    await new Promise((r) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = r;
      channel.port2.postMessage(0);
    }));
    const main = document.querySelector('.main');
    const grid = document.getElementById('gameGrid');
    const style = getComputedStyle(grid);
    const cards = [...grid.querySelectorAll('.game-card')];
    const found = [];
    const ids = cards.map((c) => c.dataset.id);
    if (new Set(ids).size !== ids.length) found.push('a card drawn twice');
    const width = cards[0].getBoundingClientRect().width;
    const columnGap = parseFloat(style.columnGap);
    const columns = Math.round((grid.clientWidth + columnGap) / (width + columnGap));
    // Exact sizes from the boxes; offsetTop and offsetLeft (places that
    // ignore the hovered card's lift) are rounded to whole pixels.
    const pitch = cards[0].getBoundingClientRect().height + parseFloat(style.rowGap);
    let previous = -1;
    const drawn = new Set();
    for (const card of cards) {
      const i = Number(card.getAttribute('aria-posinset')) - 1;
      drawn.add(i);
      if (i <= previous) found.push(`${card.dataset.id} out of order`);
      previous = i;
      if (card.dataset.id !== `wheel:${String(i).padStart(4, '0')}`) found.push(`${card.dataset.id} says it is #${i + 1}`);
      if (Math.abs(card.offsetTop - Math.floor(i / columns) * pitch) > 1 ||
          Math.abs(card.offsetLeft - (i % columns) * (width + columnGap)) > 1) found.push(`${card.dataset.id} out of place`);
    }
    // The rows that reach into the visible part of the panel.
    const top = main.getBoundingClientRect().top - grid.getBoundingClientRect().top;
    const bottom = top + main.clientHeight;
    for (let row = Math.max(0, Math.floor(top / pitch)); row * pitch < bottom && row * columns < total; row += 1) {
      for (let i = row * columns; i < Math.min(total, (row + 1) * columns); i += 1) {
        if (!drawn.has(i) && row * pitch + pitch > top) found.push(`#${i + 1} in view but not drawn`);
      }
    }
    return found;
  }, TOTAL);
  const scrollTop = () => wheelPage.evaluate(() => document.querySelector('.main').scrollTop);

  async function wheel(steps, delta) {
    for (let n = 0; n < steps; n += 1) {
      await wheelPage.mouse.wheel(0, delta);
      assert.deepEqual(await problems(), [], `after wheel step ${n + 1} of ${delta} px, at ${await scrollTop()}`);
    }
  }

  it('shows the right cards at every wheel step, down and back up, and after jumps', async () => {
    await wheelPage.mouse.move(800, 600);
    await wheel(80, 120);
    assert.ok(await scrollTop() > 9000, 'the wheel moved the panel');
    await wheel(30, -120);
    // A jump (the scroll bar dragged) shows a full view within two frames.
    for (const place of [0.5, 1, 0.3, 0]) {
      await wheelPage.evaluate((p) => {
        const main = document.querySelector('.main');
        main.scrollTop = Math.round((main.scrollHeight - main.clientHeight) * p);
      }, place);
      await problems();
      assert.deepEqual(await problems(), [], `two frames after a jump to ${place} of the list`);
    }
    await wheel(15, 120);
  });

  it('keeps the focused card focused across a scroll, and Tab walks on from it', async () => {
    await wheelPage.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
    await wheelPage.locator(`.game-card[data-id="${id(13)}"]`).focus();
    await wheelPage.mouse.move(800, 600);
    await wheel(40, 120);
    const focused = () => wheelPage.evaluate(() => document.activeElement?.closest('.game-card')?.dataset.id ?? null);
    assert.equal(await focused(), id(13));
    // Keys go to the focused card: End scrolls the panel to the end of the list.
    await wheelPage.keyboard.press('End');
    await wheelPage.waitForFunction(() => {
      const main = document.querySelector('.main');
      return main.scrollTop + main.clientHeight >= main.scrollHeight - 1;
    });
    assert.deepEqual(await problems(), []);
    assert.equal(await focused(), id(13));
    await wheelPage.keyboard.press('Home');
    await wheelPage.waitForFunction(() => document.querySelector('.main').scrollTop === 0);
    assert.deepEqual(await problems(), []);
    // Through the card's own buttons (more on a card without a banner) to the next card.
    for (let n = 0; n < 8 && (await focused()) === id(13); n += 1) await wheelPage.keyboard.press('Tab');
    assert.equal(await focused(), id(14));
  });
});
