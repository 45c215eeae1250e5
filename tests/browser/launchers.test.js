// The launchers the page names are those of the system it runs on: the
// sidebar's buttons and counts, Other / Standalone, and the texts that say
// what a scan reads. The same Linux library is shown as on Linux and as on
// Windows.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { cardIds, screenshot, sidebarLaunchers, startBrowser, startLauncher } from './harness.js';
import { buildLinuxLibrary } from './fixtures.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.stop());

const LINUX_SIDEBAR = [
  ['Steam', '1'], ['Epic Games', '1'], ['GOG', '1'], ['Amazon Games', '1'], ['Lutris', '2'], ['Bottles', '1'],
  ['itch.io', '1'], ['Heroic', '1'], ['Steam Shortcuts', '1'], ['Added by you', '0'], ['Other / Standalone', '3'],
];
// On Windows, EA has a button; Lutris, Bottles, Heroic and the shortcuts do not.
const WINDOWS_SIDEBAR = [
  ['Steam', '1'], ['Epic Games', '1'], ['Battle.net', '0'], ['EA App', '1'], ['Ubisoft Connect', '0'],
  ['Xbox / Microsoft', '0'], ['Rockstar Games', '0'], ['GOG Galaxy', '1'], ['Riot Client', '0'],
  ['Amazon Games', '1'], ['itch.io', '1'], ['Added by you', '0'], ['Other / Standalone', '7'],
];

const pressed = (page) => page.locator('.nav-item[aria-pressed="true"] .nav-text').allTextContents();

// The sidebar at the usual window sizes, each in a page opened at that size.
async function shootSidebar(launcher, system) {
  for (const [width, height] of [[1440, 900], [1000, 900], [1280, 720]]) {
    const page = await browser.newPage(launcher.url, { width, height, system });
    await page.locator('#gameGrid .game-card').first().waitFor();
    await screenshot(page, `sidebar-${system}-${width}x${height}`);
    await page.close();
  }
}

describe('launchers of a Linux library', () => {
  let launcher;
  let page;
  before(async () => {
    launcher = await startLauncher(buildLinuxLibrary);
    page = await browser.newPage(launcher.url);
    await page.locator('#gameGrid .game-card').first().waitFor();
  });
  after(async () => {
    await page?.close();
    await launcher?.stop();
  });

  it('lists exactly the Linux launchers with their counts, and nothing of Windows', async () => {
    assert.deepEqual(await sidebarLaunchers(page), LINUX_SIDEBAR);
    assert.equal(await page.locator('[data-system="windows"]').count(), 0);
    assert.equal(await page.textContent('#allCount'), '13');
    await shootSidebar(launcher, 'linux');
  });

  it('filters to a launcher and to Other / Standalone, pressing only the chosen button', async () => {
    const cases = [
      ['[data-source="Lutris"]', 'Lutris', ['lutris:7', 'lutris:3']],
      ['[data-source="Steam Shortcut"]', 'Steam Shortcuts', ['steam-shortcut:3001']],
      ['[data-source="GOG"]', 'GOG', ['gog:1207']],
      ['[data-source="other"]', 'Other / Standalone', ['reg:crimson', 'drive:oldmill', 'reg:winenotes']],
    ];
    for (const [selector, title, ids] of cases) {
      await page.click(selector);
      assert.equal(await page.textContent('#libraryTitle'), title);
      assert.deepEqual(await cardIds(page), ids, selector);
      assert.deepEqual(await pressed(page), [title]);
    }
    await page.click('[data-mode="all"]');
    assert.equal((await cardIds(page)).length, 13);
  });

  it('walks the launchers with Tab in their order and chooses one with Enter or Space', async () => {
    await page.focus('[data-mode="recent"]');
    const walked = [];
    for (let i = 0; i < LINUX_SIDEBAR.length; i += 1) {
      await page.keyboard.press('Tab');
      walked.push(await page.evaluate(() => document.activeElement.querySelector('.nav-text')?.textContent));
    }
    assert.deepEqual(walked, LINUX_SIDEBAR.map(([label]) => label));

    for (const [key, source, ids] of [['Enter', 'Bottles', ['bottles:Gaming/Clockwork']], [' ', 'Heroic', ['heroic:moss']]]) {
      await page.focus(`[data-source="${source}"]`);
      await page.keyboard.press(key === ' ' ? 'Space' : key);
      assert.deepEqual(await cardIds(page), ids, source);
      assert.deepEqual(await pressed(page), [source]);
    }
    await page.click('[data-mode="all"]');
  });

  it('tells a first run and the launcher switch about the Linux launchers', async () => {
    const firstRun = await page.locator('#emptyState p').allTextContents();
    assert.equal(firstRun.length, 1);
    assert.match(firstRun[0], /Steam, Heroic \(Epic Games, GOG, Amazon\), Lutris, Bottles, itch, Wine and other PC titles/);
    assert.match(await page.textContent('.switch-row:has(#showLaunchersToggle) .switch-text'), /Wine prefixes/);
  });

  it('shows the same library with the Windows launchers on Windows', async () => {
    const windows = await browser.newPage(launcher.url, { system: 'windows' });
    await windows.locator('#gameGrid .game-card').first().waitFor();
    assert.deepEqual(await sidebarLaunchers(windows), WINDOWS_SIDEBAR);
    assert.equal(await windows.locator('[data-system="linux"]').count(), 0);
    await shootSidebar(launcher, 'windows');
    await windows.click('[data-source="other"]');
    assert.deepEqual(await cardIds(windows), ['lutris:7', 'bottles:Gaming/Clockwork', 'heroic:moss', 'drive:oldmill', 'lutris:3', 'steam-shortcut:3001', 'reg:winenotes']);
    assert.match(await windows.textContent('#emptyState p'), /Battle\.net, EA App, Ubisoft Connect, Xbox\/Microsoft, Heroic, itch and other PC titles/);
    await windows.close();
  });
});

describe('an empty library after a scan', () => {
  let launcher;
  before(async () => {
    launcher = await startLauncher(() => ({ library: [], config: { last_scan: 1767225600 } }));
  });
  after(() => launcher?.stop());

  const cases = [
    ['linux', /^Scanned .+\. Looked in the Steam folders in your home folder and on every drive \(with your non-Steam shortcuts\), Heroic \(Epic Games, GOG, Amazon\), Lutris, Bottles, itch, the Wine prefixes \(~\/\.wine, the launchers' prefixes and Proton's\), game folders such as Games on \/ and each mounted disk, and older standalone installs\.$/],
    ['windows', /^Scanned .+\. Looked in Steam libraries, your non-Steam shortcuts and the titles your Steam accounts own, .*installed-program records, Heroic \(Epic Games, GOG, Amazon\), itch, game folders such as Games and GOG Games on every drive, and older standalone installs\.$/],
  ];
  for (const [system, places] of cases) {
    it(`says where the scan looked on ${system}`, async () => {
      const page = await browser.newPage(undefined, { system });
      await page.goto(launcher.url);
      await page.locator('#emptyTitle', { hasText: 'The last scan found no games.' }).waitFor();
      const text = await page.textContent('#emptyState p');
      assert.match(text, places);
      assert.doesNotMatch(text, /ProgramData/);
      await screenshot(page, `empty-after-scan-${system}`);
      await page.close();
    });
  }
});
