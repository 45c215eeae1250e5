// The layout at the window widths where it changes: full, under 1050, 800
// and 700 px.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { cardIds, screenshot, startBrowser, startLauncher } from './harness.js';
import { buildLibrary } from './fixtures.js';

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

async function measure(page) {
  return page.evaluate(() => {
    const box = (sel) => document.querySelector(sel).getBoundingClientRect();
    const shown = (sel) => {
      const el = document.querySelector(sel);
      return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    };
    const details = [...document.querySelectorAll('.hero-detail')].filter((d) => d.getClientRects().length > 0);
    return {
      sidebar: Math.round(box('.sidebar').width),
      search: Math.round(box('.search').width),
      main: Math.round(box('.main').width),
      hero: Math.round(box('#hero').height),
      heroDetails: details.map((d) => d.querySelector('dt').textContent),
      labels: shown('.nav-item .nav-text'),
      counts: shown('#allCount'),
      sectionLabels: shown('.nav-label'),
      scanner: shown('.scanner-card'),
      credit: shown('.credit-card'),
      accountBtn: shown('#accountBtn'),
      settingsBtn: shown('#settingsBtn'),
      scanBtn: shown('#scanBtn'),
      scopeCounts: shown('#ownedCount'),
      navButtons: [...document.querySelectorAll('.nav-item')].filter((b) => b.getClientRects().length > 0).length,
      scrollsSideways: document.documentElement.scrollWidth > window.innerWidth,
    };
  });
}

describe('layout by window width', () => {
  const wide = {
    labels: true, counts: true, sectionLabels: true, scanner: true, credit: true,
    accountBtn: true, settingsBtn: true, scanBtn: true, scopeCounts: true, navButtons: 14, scrollsSideways: false,
  };
  const narrow = { ...wide, labels: false, counts: false, sectionLabels: false, scanner: false, credit: false, accountBtn: false, settingsBtn: false, scopeCounts: false };
  const cases = [
    [1440, { ...wide, sidebar: 270, search: 320, hero: 360, heroDetails: ['SIZE', 'INSTALLATION', 'LAUNCHER', 'LAST PLAYED', 'PLAY TIME'] }],
    [1000, { ...wide, sidebar: 220, search: 320, hero: 360, heroDetails: ['SIZE', 'INSTALLATION', 'LAUNCHER'] }],
    [780, { ...narrow, sidebar: 76, hero: 340, heroDetails: ['SIZE', 'INSTALLATION'] }],
    [680, { ...narrow, sidebar: 76, hero: 340, heroDetails: ['SIZE', 'INSTALLATION'] }],
  ];

  for (const [width, expected] of cases) {
    it(`lays the page out for a ${width} px window`, async () => {
      const page = await browser.newPage(launcher.url, { width, height: 900 });
      await page.locator('#gameGrid .game-card').first().waitFor();
      const got = await measure(page);
      const { search, main, ...rest } = got;
      const { search: wantSearch, ...wantRest } = expected;
      assert.deepEqual(rest, wantRest);
      if (width <= 800) assert.ok(Math.abs(search - (main - 40)) <= 1, `search spans the main panel: ${search} of ${main}`);
      else assert.equal(search, wantSearch);
      await screenshot(page, `layout-${width}`);

      // Modes and sources stay reachable as icons, and so does scanning.
      await page.click('[data-source="Steam"]');
      assert.deepEqual(await cardIds(page), ['steam:570', 'steam:440']);
      assert.equal(await page.getAttribute('[data-source="Steam"]', 'title'), 'Steam');
      await page.close();
    });
  }

  it('draws its text in Inter served by the launcher, with nothing refused by the security policy', async () => {
    const page = await browser.newPage(launcher.url);
    await page.locator('#gameGrid .game-card').first().waitFor();
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter' && f.status === 'loaded').map((f) => f.weight).sort();
    });
    assert.ok(loaded.includes('400') && loaded.includes('800'), loaded.join());
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('stacks the account fields and buttons at 700 px or less', async () => {
    const page = await browser.newPage(launcher.url, { width: 1000, height: 900 });
    await page.click('#accountBtn');
    const columns = () => page.evaluate(() => {
      const fields = [...document.querySelectorAll('.account-fields .field')].map((f) => f.getBoundingClientRect().left);
      const buttons = [...document.querySelectorAll('.account-buttons .btn')].map((b) => b.getBoundingClientRect().left);
      return { fields: new Set(fields).size, buttons: new Set(buttons).size };
    });
    assert.deepEqual(await columns(), { fields: 2, buttons: 2 });
    await page.setViewportSize({ width: 680, height: 900 });
    assert.deepEqual(await columns(), { fields: 1, buttons: 1 });
    await screenshot(page, 'account-dialog-680');
    await page.close();
  });
});
