// Play time on the page: the hero and the cards, the two sorts, the "Continue
// playing" row and a game's play history.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cardIds, screenshot, startBrowser, startLauncher, texts } from './harness.js';
import { NOW, buildLibrary } from './fixtures.js';

const HOUR = 3600;
const DAY = 86400;
// Seconds played per entry; the rest have never been played.
const PLAYED = { 'epic:skyforge': 90 * HOUR, 'reg:crimson': 12.5 * HOUR, 'steam:440': 40 * 60, 'reg:valor': 3 * HOUR };
const SKYFORGE_ID = 'CL-Game-ID-skyforge';

// Twelve sessions of Skyforge Heroes, one every other day, the latest three hours ago.
const SESSIONS = Array.from({ length: 12 }, (_, i) => {
  const end = NOW - 3 * HOUR - i * 2 * DAY;
  const seconds = (i + 1) * 600;
  return { game: SKYFORGE_ID, start: end - seconds, end, seconds };
});

function buildPlayedLibrary(root) {
  const built = buildLibrary(root);
  for (const entry of built.library) {
    if (PLAYED[entry.id]) entry.play_time = PLAYED[entry.id];
    if (entry.id === 'epic:skyforge') entry.corvane_game_id = SKYFORGE_ID;
  }
  const dataDir = path.join(root, 'data', 'CorvaneLibrary');
  fs.mkdirSync(dataDir, { recursive: true });
  // Written oldest first, as the launcher appends them.
  const lines = SESSIONS.map((s) => JSON.stringify(s)).reverse();
  lines.splice(3, 0, '{"game":"CL-Game-ID-skyforge","start":1');  // a line cut off by a crash
  fs.writeFileSync(path.join(dataDir, 'play_sessions.jsonl'), `${lines.join('\n')}\n`);
  return built;
}

let launcher;
let browser;
let page;

before(async () => {
  launcher = await startLauncher(buildPlayedLibrary);
  browser = await startBrowser();
  page = await browser.newPage(undefined, { system: 'windows' });
  await page.clock.setFixedTime(new Date((NOW + 10) * 1000));
  await page.goto(launcher.url);
  await page.locator('#gameGrid .game-card').first().waitFor();
});

after(async () => {
  await page?.close();
  await browser?.stop();
  await launcher?.stop();
});

async function select(id) {
  await page.click(`#gameGrid .game-card[data-id="${id}"] .card-name`);
}

describe('play time', () => {
  it('shows the play time on the hero and on the cards of played games', async () => {
    await select('epic:skyforge');
    assert.equal(await page.textContent('#heroPlayTime'), '90.0 h');
    assert.equal(await page.textContent('#heroLastPlayed'), '3h ago');
    assert.equal(await page.textContent('#gameGrid .game-card[data-id="epic:skyforge"] .card-played'), '90.0 h');
    assert.equal(await page.textContent('#gameGrid .game-card[data-id="steam:440"] .card-played'), '40 min');
    assert.equal(await page.locator('#gameGrid .game-card[data-id="reg:frost"] .card-played').count(), 0);
    await select('reg:frost');
    assert.equal(await page.textContent('#heroPlayTime'), '—');
  });

  it('sorts by most played and by recently played', async () => {
    await page.selectOption('#sortSelect', 'played');
    assert.deepEqual((await cardIds(page)).slice(0, 4), ['epic:skyforge', 'reg:crimson', 'reg:valor', 'steam:440']);
    await page.selectOption('#sortSelect', 'recent');
    assert.deepEqual((await cardIds(page)).slice(0, 4), ['steam:440', 'steam:570', 'epic:skyforge', 'reg:northwind']);
    await page.selectOption('#sortSelect', 'name');
  });

  it('lists the installed games played last above the grid, and selects one from there', async () => {
    const row = await page.locator('#continueList [data-continue]').evaluateAll((items) => items.map((b) => b.dataset.continue));
    assert.deepEqual(row, ['steam:440', 'steam:570', 'epic:skyforge', 'reg:northwind', 'reg:crimson', 'drive:oldharbor']);
    assert.deepEqual((await texts(page, '#continueList .continue-name')).slice(0, 2), ['Team Fortress Arena', 'Dota Legends']);
    await page.evaluate(() => document.getElementById('main').scrollTo(0, 0));
    await screenshot(page, 'continue-playing');

    await page.focus('#continueList [data-continue="reg:crimson"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#heroName'), 'Crimson Circuit');

    await page.fill('#searchInput', 'dota');
    assert.ok(await page.isHidden('#continueRow'), 'a search hides the row');
    await page.fill('#searchInput', '');
    assert.ok(await page.isVisible('#continueRow'));
  });

  it("shows a game's sessions and weeks, and gives focus back when closed", async () => {
    await select('epic:skyforge');
    await page.focus('#heroHistory');
    await page.keyboard.press('Enter');
    await page.locator('#historyModal:not(.hidden)').waitFor();
    assert.equal(await page.textContent('#historyGameName'), 'Skyforge Heroes');
    assert.equal(await page.textContent('#historyTotal'), '90.0 h');
    assert.equal(await page.textContent('#historySessionCount'), '12', 'the cut-off line is passed over');
    const sessions = await texts(page, '#historySessions li strong');
    assert.equal(sessions.length, 10);
    assert.deepEqual(sessions.slice(0, 3), ['10 min', '20 min', '30 min'], 'newest first');
    assert.equal(await page.locator('#historyChart rect').count(), 12);
    // Every session lies within the last four weeks: the weeks add up to all
    // of them, 78 x 10 min.
    assert.equal(await page.getAttribute('#historyChart', 'aria-label'), 'Play time in the last 12 weeks: 13.0 h');
    const bars = await page.locator('#historyChart rect').evaluateAll((rects) => rects.filter((r) => Number(r.getAttribute('height')) > 0).length);
    assert.ok(bars >= 3 && bars <= 5, `${bars} weeks with play`);
    assert.ok(await page.isHidden('#historyEmpty'));
    await screenshot(page, 'play-history');
    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#historyModal'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'heroHistory');

    await select('reg:frost');
    await page.click('#heroHistory');
    await page.locator('#historyModal:not(.hidden)').waitFor();
    assert.ok(await page.isVisible('#historyEmpty'));
    assert.equal(await page.locator('#historySessions li').count(), 0);
    await page.click('#historyDone');
    assert.ok(await page.isHidden('#historyModal'));
  });
});
