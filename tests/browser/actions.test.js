// What the page changes through the library endpoints: consent, scans,
// favourites, removal, visibility settings, restore, and the pictures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cardIds, recordCalls, screenshot, startBrowser, startLauncher } from './harness.js';
import { buildLibrary, NOW } from './fixtures.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.stop());

// The fixture library is a Windows one: the page shows it as on Windows.
async function openPage(launcher) {
  const page = await browser.newPage(undefined, { system: 'windows' });
  const calls = recordCalls(page);
  await page.goto(launcher.url);
  await page.locator('#allCount').filter({ hasNotText: /^0$/ }).or(page.locator('#consentModal:not(.hidden)')).first().waitFor();
  return { page, calls };
}

const toast = (page, text) => page.locator('#toastContainer .toast', { hasText: text });

describe('consent', () => {
  let launcher;
  before(async () => {
    launcher = await startLauncher((root) => ({ ...buildLibrary(root), config: { consent: false } }));
  });
  after(() => launcher?.stop());

  it('"Allow & Scan" stores the consent and starts a scan with its progress panel', async () => {
    const { page, calls } = await openPage(launcher);
    await page.locator('#consentModal:not(.hidden)').waitFor();
    const statusPolls = [];
    page.on('request', (req) => req.url().includes('/api/status') && statusPolls.push(Date.now()));
    await page.click('#allowConsent');
    await page.locator('#scanPanel:not(.hidden)').waitFor();
    assert.ok(await page.isHidden('#consentModal'));
    assert.deepEqual(calls.filter((c) => c.call !== 'GET /api/bootstrap').slice(0, 2), [
      { call: 'POST /api/consent', body: { allow: true } },
      { call: 'POST /api/scan', body: undefined },
    ]);
    assert.equal(launcher.readUserConfig().consent, true);

    // The scan ends at 100 %: the sidebar line counts the entries, the panel
    // goes 1.8 s later and the status polls stop.
    await page.locator('#sidebarScanText', { hasText: /^\d+ entries detected\. Last scan: .+\.$/ }).waitFor({ timeout: 60000 });
    assert.equal(await page.textContent('#scanPercent'), '100%');
    await screenshot(page, 'scan-panel');
    await page.locator('#scanPanel.hidden').waitFor({ state: 'attached', timeout: 5000 });
    const polls = statusPolls.length;
    assert.ok(polls >= 1);
    await page.waitForTimeout(1500);
    assert.equal(statusPolls.length, polls, 'no status polls after the scan finished');
    await page.close();
  });

});

describe('scanning', () => {
  let launcher;
  before(async () => {
    launcher = await startLauncher(buildLibrary);
  });
  after(() => launcher?.stop());

  it('keeps the panel, percentage, fill and sidebar line in step with the status answers', async () => {
    const { page } = await openPage(launcher);
    const answers = [];
    // A 304 (the page's conditional poll, nothing changed) has no body.
    page.on('response', async (res) => {
      if (res.url().includes('/api/status') && res.status() === 200) answers.push(await res.json());
    });
    // What the page showed each time the scanner line changed, read in the
    // same turn as the change.
    await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      window.scanSeen = [];
      new MutationObserver(() => window.scanSeen.push({
        line: $('sidebarScanText').textContent,
        percent: $('scanPercent').textContent,
        fill: $('progressFill').style.width,
        found: $('scanFound').textContent,
        panel: !$('scanPanel').classList.contains('hidden'),
      })).observe($('sidebarScanText'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#scanBtn');
    await page.locator('#sidebarScanText', { hasText: /entries detected\. Last scan: .+\.$/ }).waitFor({ timeout: 60000 });
    const seen = await page.evaluate(() => window.scanSeen);
    // A scan of a small library may end before the first poll: then only the
    // final answer is seen.
    for (const shown of seen.filter((s) => s.line.includes(' • '))) {
      const answer = answers.find(({ scan }) => scan.scanning && shown.line === `${scan.percent}% • ${scan.phase}`);
      assert.ok(answer, `a status answer for ${shown.line}`);
      assert.deepEqual(shown, {
        line: shown.line,
        percent: `${answer.scan.percent}%`,
        fill: `${answer.scan.percent}%`,
        found: `${answer.scan.games_found} entries found`,
        panel: true,
      });
    }
    const last = answers.at(-1);
    assert.ok(seen.at(-1).line.startsWith(`${last.games.length} entries detected. Last scan: `), seen.at(-1).line);
    assert.equal(seen.at(-1).percent, '100%');
    await page.close();
  });
});

describe('library changes', () => {
  let launcher;
  let page;
  let calls;
  before(async () => {
    launcher = await startLauncher(buildLibrary);
    ({ page, calls } = await openPage(launcher));
  });
  after(async () => {
    await page?.close();
    await launcher?.stop();
  });

  it('marks and unmarks a favourite, and the launcher keeps it', async () => {
    const star = page.locator('.game-card[data-id="reg:frost"] [data-favorite]');
    await star.click();
    await toast(page, 'Added to Favorites.').waitFor();
    assert.equal(await star.textContent(), '★');
    assert.equal(await star.getAttribute('title'), 'Remove favorite');
    assert.equal(await page.textContent('#favoriteCount'), '3');
    assert.deepEqual(calls.at(-1), { call: 'POST /api/favorite', body: { id: 'reg:frost', favorite: true } });
    assert.equal(launcher.readUserConfig().favorites['reg:frost'], true);

    await page.click('[data-mode="favorites"]');
    assert.deepEqual(await cardIds(page), ['reg:frost', 'epic:skyforge', 'reg:valor']);
    await page.click('.game-card[data-id="reg:frost"]');
    await page.click('#heroFavorite');
    await toast(page, 'Removed from Favorites.').waitFor();
    assert.deepEqual(await cardIds(page), ['epic:skyforge', 'reg:valor']);
    assert.equal(launcher.readUserConfig().favorites['reg:frost'], false);
    await page.click('[data-mode="all"]');
  });

  it('removes an entry only after the dialog is confirmed', async () => {
    await page.click('.game-card[data-id="reg:desert"] [data-remove]');
    assert.equal(await page.textContent('#removeTitle'), 'Remove Desert Run?');
    await page.click('#removeCancel');
    assert.ok(await page.isHidden('#removeModal'));
    assert.ok((await cardIds(page)).includes('reg:desert'));

    await page.click('.game-card[data-id="reg:desert"]');
    await page.click('#heroRemove');
    await page.click('#removeConfirm');
    await toast(page, 'Desert Run removed from Corvane Library.').waitFor();
    assert.ok(await page.isHidden('#removeModal'));
    assert.ok(!(await cardIds(page)).includes('reg:desert'));
    assert.equal(await page.textContent('#allCount'), '13');
    assert.equal(await page.textContent('[data-source="Rockstar Games"] .nav-count'), '0');
    assert.equal(await page.getAttribute('.game-card.selected', 'data-id'), 'reg:hostile', 'the first shown entry is selected');

    await page.click('#settingsBtn');
    assert.equal(await page.textContent('#removedCount'), '1 removed entry');
    await page.keyboard.press('Escape');

    await page.reload();
    await page.locator('#gameGrid .game-card').first().waitFor();
    assert.ok(!(await cardIds(page)).includes('reg:desert'), 'the launcher keeps the removal');
  });

  it('saves the visibility settings, redraws and rescans', async () => {
    await page.click('#settingsBtn');
    await page.uncheck('#showLaunchersToggle');
    await page.uncheck('#showAppsToggle');
    await page.click('#settingsSave');
    await toast(page, 'Library visibility settings saved.').waitFor();
    assert.ok(await page.isHidden('#settingsModal'));
    assert.equal(await page.textContent('#allCount'), '11');
    assert.equal(await page.textContent('[data-source="other"] .nav-count'), '1');
    assert.ok(!(await cardIds(page)).some((id) => id === 'reg:paint' || id === 'reg:steamclient'));
    const sent = calls.map((c) => c.call);
    assert.deepEqual(sent.slice(sent.lastIndexOf('POST /api/settings')), ['POST /api/settings', 'POST /api/scan']);
    assert.deepEqual(calls.findLast((c) => c.call === 'POST /api/settings').body, { show_launchers: false, show_external_apps: false });
    await page.locator('#sidebarScanText', { hasText: /entries detected\. Last scan: .+\.$/ }).waitFor({ timeout: 60000 });
  });

  it('restores removed entries and rescans', async () => {
    await page.click('#settingsBtn');
    assert.equal(await page.textContent('#removedCount'), '1 removed entry');
    await page.click('#restoreRemovedBtn');
    await toast(page, 'Removed entries can appear again after this scan.').waitFor();
    assert.ok(await page.isHidden('#settingsModal'));
    assert.equal(await page.textContent('#removedCount'), '0 removed entries');
    const sent = calls.map((c) => c.call);
    assert.deepEqual(sent.slice(sent.lastIndexOf('POST /api/restore-removed')), ['POST /api/restore-removed', 'POST /api/scan']);
    assert.deepEqual(launcher.readUserConfig().hidden, {});
    await screenshot(page, 'toasts');
  });
});

describe('pictures', () => {
  let launcher;
  before(async () => {
    launcher = await startLauncher(buildLibrary);
  });
  after(() => launcher?.stop());

  it('covers cards with wide banners, shows narrow ones whole and replaces broken ones', async () => {
    const page = await browser.newPage(launcher.url);
    const art = (id) => page.locator(`.game-card[data-id="${id}"] .card-art`);
    const cases = [
      ['steam:440', 'cover', false],
      ['reg:crimson', 'contain', true],
    ];
    for (const [id, fit, reference] of cases) {
      await art(id).scrollIntoViewIfNeeded();
      const img = art(id).locator('img[data-art]');
      await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await img.elementHandle());
      assert.equal(await img.evaluate((el) => getComputedStyle(el).objectFit), fit, id);
      assert.equal(await img.evaluate((el) => el.classList.contains('reference-cover')), reference, id);
    }
    await art('ubisoft:broken').scrollIntoViewIfNeeded();
    await art('ubisoft:broken').locator('.art-placeholder').waitFor();
    assert.equal(await art('ubisoft:broken').locator('img').count(), 0);
    assert.equal(await art('reg:frost').locator('.art-placeholder').textContent(), 'Banner unavailable');

    await page.click('.game-card[data-id="reg:crimson"]');
    await page.locator('#hero.reference-cover').waitFor();
    await page.click('.game-card[data-id="steam:440"]');
    await page.locator('#heroLogo:not(.hidden) img').waitFor();
    assert.ok(await page.evaluate(() => !document.getElementById('hero').classList.contains('no-image')));
    assert.match(await page.evaluate(() => document.getElementById('heroBackdrop').style.backgroundImage), /\/api\/asset\?id=steam%3A440&kind=banner&width=\d+&token=/);
    await page.evaluate(() => document.querySelector('.main').scrollTo(0, 0));
    await screenshot(page, 'banners');
    await page.click('.game-card[data-id="reg:frost"]');
    assert.ok(await page.evaluate(() => document.getElementById('hero').classList.contains('no-image')));
    assert.ok(await page.isHidden('#heroLogo'));
    await page.close();
  });
});

describe('find pictures again', () => {
  let launcher;
  const library = () => JSON.parse(fs.readFileSync(path.join(launcher.dataDir, 'library.json'), 'utf8'));
  const marked = () => library().filter((g) => g.artwork_not_found_at).map((g) => g.id).sort();
  before(async () => {
    // Three entries the web had nothing for, as an earlier scan remembered.
    launcher = await startLauncher((root) => {
      const built = buildLibrary(root);
      for (const g of built.library)
        if (['reg:frost', 'reg:valor', 'steam:9001'].includes(g.id)) g.artwork_not_found_at = NOW - 3600;
      return built;
    });
  });
  after(() => launcher?.stop());

  it('forgets one entry\'s mark from its card or the hero, and the whole library\'s beside the scan button', async () => {
    const { page, calls } = await openPage(launcher);
    // The scan each action starts has ended when the launcher says so.
    // The scan's end as the user sees it: its last row says the library was
    // saved, and the page has put its scan panel away.
    const scanEnded = async () => {
      await page.waitForFunction(async () => {
        const token = new URLSearchParams(location.search).get('token');
        const status = await (await fetch('/api/status', { headers: { 'X-Corvane-Token': token } })).json();
        return !status.scan.scanning && String(status.scan.detail).startsWith('Library saved.');
      }, undefined, { timeout: 60000, polling: 200 });
      await page.locator('#scanPanel').waitFor({ state: 'hidden', timeout: 60000 });
    };
    assert.equal(await page.locator('.game-card[data-id="steam:440"] [data-find-pictures]').count(), 0, 'a card with its banner has no such button');

    await page.click('.game-card[data-id="reg:frost"] [data-find-pictures]');
    await toast(page, 'Looking for pictures of Frost Realm again…').waitFor();
    await page.locator('#scanPanel:not(.hidden)').waitFor();
    assert.deepEqual(calls.find((c) => c.call === 'POST /api/find-pictures').body, { id: 'reg:frost' });
    assert.deepEqual(marked(), ['reg:valor', 'steam:9001']);
    await scanEnded();

    await page.click('.game-card[data-id="reg:valor"]');
    assert.equal(await page.textContent('#heroName'), 'Valor Point');
    await page.click('#heroFindPictures');
    await toast(page, 'Looking for pictures of Valor Point again…').waitFor();
    assert.deepEqual(calls.findLast((c) => c.call === 'POST /api/find-pictures').body, { id: 'reg:valor' });
    assert.deepEqual(marked(), ['steam:9001']);
    await scanEnded();

    await page.click('#findPicturesBtn');
    await toast(page, 'Looking for pictures of the library again…').waitFor();
    assert.ok(calls.some((c) => c.call === 'POST /api/find-pictures-all'));
    assert.deepEqual(marked(), []);
    await scanEnded();
    await screenshot(page, 'find-pictures');
    await page.close();
  });
});
