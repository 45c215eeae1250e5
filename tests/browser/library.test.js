// Browsing the fixture library: counts, modes, sources, scopes, search, sorts,
// the hero and cards, formats and escaping.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { cardIds, cardNames, screenshot, sidebarLaunchers, startBrowser, startLauncher } from './harness.js';
import { HOSTILE_NAME, MONTH_AGO, NOW, buildLibrary } from './fixtures.js';

let launcher;
let browser;

before(async () => {
  launcher = await startLauncher(buildLibrary);
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await launcher?.stop();
});

// The fixture library is a Windows one: the page shows it as on Windows.
async function openLibrary(options) {
  const page = await browser.newPage(undefined, { system: 'windows', ...options });
  // Fixed wall clock for the page, so that relative times do not drift while
  // the suite runs; timers still run normally.
  await page.clock.setFixedTime(new Date((NOW + 10) * 1000));
  await page.goto(launcher.url);
  await page.locator('#gameGrid .game-card').first().waitFor();
  return page;
}

const READY_BY_NAME = [
  'reg:hostile', 'ubisoft:broken', 'reg:crimson', 'reg:desert', 'steam:570', 'reg:frost', 'reg:northwind',
  'drive:oldharbor', 'reg:paint', 'epic:skyforge', 'reg:steamclient', 'steam:440', 'reg:valor',
];

describe('library page', () => {
  let page;
  before(async () => {
    page = await openLibrary();
  });
  after(() => page.close());

  it('counts every entry that may be shown, whatever the filters', async () => {
    const expected = {
      counts: { allCount: '14', favoriteCount: '2', recentCount: '6', ownedCount: '12', readyCount: '13' },
      launchers: [
        ['Steam', '3'], ['Epic Games', '1'], ['Battle.net', '1'], ['EA App', '1'], ['Ubisoft Connect', '1'],
        ['Xbox / Microsoft', '1'], ['Rockstar Games', '1'], ['GOG Galaxy', '1'], ['Riot Client', '1'],
        ['Amazon Games', '0'], ['itch.io', '0'], ['Added by you', '0'], ['Other / Standalone', '3'],
      ],
    };
    const read = async () => ({
      counts: await page.evaluate((ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).textContent])), Object.keys(expected.counts)),
      launchers: await sidebarLaunchers(page),
    });
    assert.deepEqual(await read(), expected);
    await page.fill('#searchInput', 'dota');
    await page.click('[data-mode="favorites"]');
    assert.deepEqual(await read(), expected, 'search and mode leave the counts alone');
    await page.fill('#searchInput', '');
    await page.click('[data-mode="all"]');
    assert.equal(await page.textContent('#resultsCount'), '13 entries shown • ready to play');
    await screenshot(page, 'library-1440');
  });

  it('filters by every mode and source and titles the list with its label', async () => {
    const cases = [
      ['[data-mode="favorites"]', 'Favorites', ['epic:skyforge', 'reg:valor']],
      ['[data-mode="recent"]', 'Recently Played', ['steam:440', 'steam:570', 'epic:skyforge', 'reg:northwind', 'reg:crimson', 'drive:oldharbor']],
      ['[data-source="Steam"]', 'Steam', ['steam:570', 'steam:440']],
      ['[data-source="Epic Games"]', 'Epic Games', ['epic:skyforge']],
      ['[data-source="Battle.net"]', 'Battle.net', ['reg:frost']],
      ['[data-source="EA"]', 'EA App', ['reg:crimson']],
      ['[data-source="Ubisoft"]', 'Ubisoft Connect', ['ubisoft:broken']],
      ['[data-source="Xbox"]', 'Xbox / Microsoft', ['reg:hostile']],
      ['[data-source="Rockstar Games"]', 'Rockstar Games', ['reg:desert']],
      ['[data-source="GOG"]', 'GOG Galaxy', ['reg:northwind']],
      ['[data-source="Riot"]', 'Riot Client', ['reg:valor']],
      ['[data-source="other"]', 'Other / Standalone', ['drive:oldharbor', 'reg:paint', 'reg:steamclient']],
      ['[data-mode="all"]', 'All Games', READY_BY_NAME],
    ];
    for (const [selector, title, ids] of cases) {
      await page.click(selector);
      assert.equal(await page.textContent('#libraryTitle'), title);
      assert.deepEqual(await cardIds(page), ids, selector);
      assert.equal(await page.locator('.nav-item.active').count(), 1);
      assert.equal(await page.getAttribute(selector, 'class'), 'nav-item active');
    }
  });

  it('choosing recent shows the recent sort without changing the sort choice', async () => {
    await page.click('[data-mode="recent"]');
    assert.equal(await page.inputValue('#sortSelect'), 'recent');
    // A source button returns to mode "all": the select still shows "recent",
    // but the sort choice is still by name.
    await page.click('[data-source="other"]');
    assert.deepEqual(await cardIds(page), ['drive:oldharbor', 'reg:paint', 'reg:steamclient']);
    await page.click('[data-mode="all"]');
    assert.deepEqual(await cardIds(page), READY_BY_NAME);
  });

  it('scope owned keeps owned games only, not installed ones included; ready keeps installed entries', async () => {
    await page.click('#scopeOwned');
    const owned = await cardIds(page);
    assert.equal(owned.length, 12);
    assert.ok(owned.includes('steam:9001'), 'an owned title that is not installed is shown');
    assert.ok(!owned.includes('reg:paint') && !owned.includes('reg:steamclient'), 'apps and launchers are not owned games');
    assert.equal(await page.textContent('#resultsCount'), '12 entries shown • owned');
    assert.equal(await page.getAttribute('#scopeOwned', 'aria-pressed'), 'true');
    await page.click('#scopeReady');
    assert.deepEqual(await cardIds(page), READY_BY_NAME);
  });

  it('searches name, studio, publisher, source and install location, trimmed and in any case', async () => {
    const cases = [
      ['  DOTA ', ['steam:570']],
      ['steamlibrary', ['steam:570', 'steam:440']],
      ['valvet', ['steam:570', 'reg:steamclient', 'steam:440']],
      ['hearth games', ['reg:northwind']],
      ['rockstar', ['reg:desert']],
      ['<b>', ['reg:hostile']],
    ];
    for (const [query, ids] of cases) {
      await page.fill('#searchInput', query);
      assert.deepEqual(await cardIds(page), ids, query);
    }
    await page.fill('#searchInput', 'no such game anywhere');
    assert.ok(await page.isVisible('#noResultsState'));
    assert.ok(await page.isHidden('#gameGrid'));
    assert.ok(await page.isHidden('#hero'));
    assert.ok(await page.isHidden('#emptyState'));
    assert.equal(await page.textContent('#resultsCount'), '0 entries shown • ready to play');
    await screenshot(page, 'no-results');
    await page.fill('#searchInput', '');
    assert.ok(await page.isHidden('#noResultsState'));
  });

  it('sorts by every choice of the select', async () => {
    const cases = [
      ['recent', ['steam:440', 'steam:570', 'epic:skyforge', 'reg:northwind', 'reg:crimson', 'drive:oldharbor',
        'reg:hostile', 'ubisoft:broken', 'reg:desert', 'reg:frost', 'reg:paint', 'reg:steamclient', 'reg:valor']],
      ['size', ['drive:oldharbor', 'reg:desert', 'reg:crimson', 'reg:frost', 'steam:440', 'reg:valor', 'reg:steamclient',
        'reg:paint', 'epic:skyforge', 'ubisoft:broken', 'steam:570', 'reg:hostile', 'reg:northwind']],
      ['publisher', ['reg:hostile', 'epic:skyforge', 'reg:paint', 'reg:desert', 'reg:frost', 'ubisoft:broken', 'reg:northwind',
        'reg:crimson', 'reg:valor', 'drive:oldharbor', 'reg:steamclient', 'steam:570', 'steam:440']],
      ['source', ['drive:oldharbor', 'reg:frost', 'reg:crimson', 'epic:skyforge', 'reg:northwind', 'reg:paint', 'reg:steamclient',
        'reg:valor', 'reg:desert', 'steam:570', 'steam:440', 'ubisoft:broken', 'reg:hostile']],
      ['name', READY_BY_NAME],
    ];
    for (const [sort, ids] of cases) {
      await page.selectOption('#sortSelect', sort);
      assert.deepEqual(await cardIds(page), ids, sort);
    }
  });

  it('formats sizes and last-played times on the cards and in the hero', async () => {
    const monthAgo = new Date(MONTH_AGO * 1000);
    const sameYear = monthAgo.getFullYear() === new Date((NOW + 10) * 1000).getFullYear();
    const monthAgoText = monthAgo.toLocaleDateString('en-US', { month: 'short', day: 'numeric', ...(sameYear ? {} : { year: 'numeric' }) });
    const cases = [
      ['steam:440', '25.3 GB', 'Just now'],
      ['steam:570', '2 KB', '5m ago'],
      ['epic:skyforge', '5.4 MB', '3h ago'],
      ['reg:northwind', 'Unknown', '2d ago'],
      ['reg:crimson', '80.0 GB', monthAgoText],
      ['drive:oldharbor', '1.5 TB', 'Mar 5, 2021'],
      ['ubisoft:broken', '700 KB', 'Not available'],
      ['reg:hostile', '512 B', 'Not available'],
    ];
    for (const [id, size, played] of cases) {
      const card = page.locator(`.game-card[data-id="${id}"]`);
      assert.equal(await card.locator('.card-size').textContent(), size, id);
      await card.locator('.card-name').click();
      assert.equal(await page.textContent('#heroSize'), size, id);
      assert.equal(await page.textContent('#heroLastPlayed'), played, id);
    }
  });

  it('shows the selected entry in the hero', async () => {
    const card = page.locator('.game-card[data-id="reg:northwind"]');
    await card.click();
    assert.equal(await page.locator('.game-card.selected').count(), 1);
    assert.equal(await card.getAttribute('class'), 'game-card selected');
    assert.equal(await page.textContent('#heroName'), 'Northwind Saga');
    assert.equal(await page.textContent('#heroSource'), 'GOG');
    assert.equal(await page.textContent('#heroPublisher'), 'Unknown Studio');
    assert.equal(await page.getAttribute('#heroPublisher', 'title'), 'Publisher: Hearth Games');
    assert.equal(await card.locator('.card-studio').getAttribute('title'), 'Publisher: Hearth Games');
    assert.match(await page.textContent('#heroLocation'), /games\/GOG Games\/Northwind Saga$/);
    assert.equal(await page.textContent('#heroLauncher'), 'GOG');
    assert.equal(await page.textContent('#heroPlay'), '▶PLAY');
    assert.ok(await page.isHidden('#heroClose'));
    assert.equal(await page.getAttribute('#heroFolder', 'title'), 'Open installation folder');

    const cases = [
      ['drive:oldharbor', 'Detected Game', 'Direct', 'PC'],
      ['reg:steamclient', 'Launcher', 'Launcher', 'Launcher'],
      ['reg:paint', 'External App', 'Installed', 'App'],
    ];
    for (const [id, sourceLine, launcherText, badge] of cases) {
      const other = page.locator(`.game-card[data-id="${id}"]`);
      await other.click();
      assert.equal(await page.textContent('#heroSource'), sourceLine, id);
      assert.equal(await page.textContent('#heroLauncher'), launcherText, id);
      assert.equal(await other.locator('.source-badge').textContent(), badge, id);
    }
  });

  it('offers the install action for an owned title that is not installed', async () => {
    await page.click('#scopeOwned');
    const card = page.locator('.game-card[data-id="steam:9001"]');
    await card.click();
    assert.equal(await card.locator('.card-size').textContent(), 'Not installed');
    assert.equal(await card.locator('[data-play]').getAttribute('title'), 'Install Ember Valley');
    assert.equal(await page.textContent('#heroPlay'), '↓INSTALL');
    assert.ok(await page.isEnabled('#heroPlay'));
    assert.ok(await page.isDisabled('#heroFolder'));
    assert.equal(await page.getAttribute('#heroFolder', 'title'), 'Not installed');
    assert.equal(await page.textContent('#heroLocation'), 'Not installed');
    await page.evaluate(() => document.querySelector('.main').scrollTo(0, 0));
    await screenshot(page, 'hero-not-installed');
    await page.click('#scopeReady');
  });

  it('places every received text into the page as text, never as markup', async () => {
    const card = page.locator('.game-card[data-id="reg:hostile"]');
    assert.equal(await card.locator('.card-name').textContent(), HOSTILE_NAME);
    assert.equal(await card.locator('.card-studio').textContent(), '<b>Bold</b>');
    assert.equal(await card.locator('[data-play]').getAttribute('title'), `Launch ${HOSTILE_NAME}`);
    assert.equal(await page.locator('#gameGrid img:not([data-art]), #gameGrid b').count(), 0);
    await card.click();
    assert.equal(await page.textContent('#heroName'), HOSTILE_NAME);
    assert.equal(await page.title(), 'Corvane Library');
    assert.deepEqual(page.problems, []);
  });
});
