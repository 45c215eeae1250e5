// Dialogs, keys, toasts, failed requests and accessibility.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { axeViolations, recordCalls, screenshot, startBrowser, startLauncher } from './harness.js';
import { buildLibrary } from './fixtures.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.stop());

async function toastTexts(page) {
  return page.locator('#toastContainer .toast').allTextContents();
}


describe('first run without consent', () => {
  let launcher;
  let page;
  let calls;
  before(async () => {
    launcher = await startLauncher(() => ({ library: [], config: { consent: false } }));
    page = await browser.newPage();
    calls = recordCalls(page);
    await page.goto(launcher.url);
    await page.locator('#consentModal:not(.hidden)').waitFor();
  });
  after(async () => {
    await page.close();
    await launcher.stop();
  });

  it('shows only the empty state and asks for consent as a modal dialog', async () => {
    assert.ok(await page.isVisible('#emptyState'));
    for (const id of ['#hero', '#gameGrid', '#noResultsState', '#scanPanel', '#updateBanner']) assert.ok(await page.isHidden(id), id);
    const dialog = page.locator('#consentModal [role="dialog"]');
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.equal(await page.textContent(`#${await dialog.getAttribute('aria-labelledby')}`), 'Allow Corvane Library to scan your drives?');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'allowConsent');
    assert.deepEqual(await axeViolations(page), []);
    await screenshot(page, 'consent-dialog');
  });

  it('keeps the consent dialog on Escape and on a click outside it', async () => {
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    assert.ok(await page.isVisible('#consentModal'));
  });

  it('"Not Now" only closes the dialog; every scan button brings it back', async () => {
    for (const button of ['#scanBtn', '#rescanSide', '#emptyScanBtn']) {
      await page.click('#denyConsent');
      assert.ok(await page.isHidden('#consentModal'));
      await page.click(button);
      assert.ok(await page.isVisible('#consentModal'), button);
    }
    await page.click('#denyConsent');
    assert.deepEqual(calls.map((c) => c.call).filter((c) => c !== 'GET /api/bootstrap'), []);
    await screenshot(page, 'empty-state');
  });
});

describe('dialogs, keys and toasts', () => {
  let launcher;
  let page;
  let calls;
  before(async () => {
    launcher = await startLauncher(buildLibrary);
    page = await browser.newPage();
    calls = recordCalls(page);
    await page.goto(launcher.url);
    await page.locator('#gameGrid .game-card').first().waitFor();
  });
  after(async () => {
    await page.close();
    await launcher.stop();
  });

  it('Ctrl+K focuses the search field and selects its text instead of the browser action', async () => {
    await page.fill('#searchInput', 'frost');
    await page.click('#libraryTitle');
    await page.evaluate(() => {
      window.lastKeyPrevented = null;
      window.addEventListener('keydown', (e) => { window.lastKeyPrevented = e.defaultPrevented; });
    });
    for (const chord of ['Control+K', 'Meta+K']) {
      await page.click('#libraryTitle');
      await page.keyboard.press(chord);
      const focus = await page.evaluate(() => {
        const el = document.activeElement;
        return { id: el.id, selected: el.value.slice(el.selectionStart, el.selectionEnd), prevented: window.lastKeyPrevented };
      });
      assert.deepEqual(focus, { id: 'searchInput', selected: 'frost', prevented: true }, chord);
    }
    await page.fill('#searchInput', '');
  });

  it('Escape and a click outside close the settings, account and remove dialogs', async () => {
    const openers = [
      ['#settingsBtn', '#settingsModal'],
      ['#accountBtn', '#accountModal'],
      ['#heroRemove', '#removeModal'],
    ];
    for (const [opener, modal] of openers) {
      await page.click(opener);
      assert.ok(await page.isVisible(modal), modal);
      await page.keyboard.press('Escape');
      assert.ok(await page.isHidden(modal), `${modal} after Escape`);
      assert.equal(await page.evaluate(() => document.activeElement.id), opener.slice(1), 'focus returns to the opener');

      await page.click(opener);
      await page.mouse.click(3, 3);
      assert.ok(await page.isHidden(modal), `${modal} after a click outside`);
    }
    await page.click('#settingsBtn');
    await page.click('#settingsModal .modal-card h2');
    assert.ok(await page.isVisible('#settingsModal'), 'a click inside the card keeps it open');
    for (const close of ['#settingsCancel', '#settingsClose']) {
      if (await page.isHidden('#settingsModal')) await page.click('#settingsBtn');
      await page.click(close);
      assert.ok(await page.isHidden('#settingsModal'), close);
    }
  });

  it('keeps keyboard focus inside an open dialog', async () => {
    await page.click('#accountBtn');
    const inside = [];
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      inside.push(await page.evaluate(() => document.getElementById('accountModal').contains(document.activeElement)));
    }
    assert.ok(inside.every(Boolean));
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
  });

  it('shows the settings the launcher reported when the settings dialog opens', async () => {
    await page.click('#settingsBtn');
    assert.equal(await page.isChecked('#showLaunchersToggle'), true);
    assert.equal(await page.isChecked('#showAppsToggle'), true);
    assert.equal(await page.textContent('#removedCount'), '0 removed entries');
    assert.deepEqual(await axeViolations(page), []);
    await screenshot(page, 'settings-dialog');
    await page.keyboard.press('Escape');
  });

  it('checks the account fields in the page and sends an empty password as empty text', async () => {
    await page.click('#accountBtn');
    // The launcher makes the account at start-up, cloud sync or not.
    assert.match(await page.textContent('#accountId'), /^CL-Acc-ID\d{15}$/);
    assert.equal(await page.getAttribute('#accountUsername', 'maxlength'), '32');
    const cases = [
      ['  ab  ', '', 'Username must be at least 3 characters.'],
      ['player', '1234567', 'Password must be at least 8 characters.'],
      ['player', 'x', 'Password must be at least 8 characters.'],
    ];
    for (const [username, password, message] of cases) {
      await page.fill('#accountUsername', username);
      await page.fill('#accountPassword', password);
      await page.click('#accountSave');
      const toast = page.locator('#toastContainer .toast.error').last();
      assert.equal(await toast.textContent(), message);
    }
    assert.equal(calls.filter((c) => c.call === 'POST /api/account').length, 0, 'nothing is sent for refused fields');
    assert.deepEqual(await axeViolations(page), []);
    await screenshot(page, 'account-dialog');

    await page.fill('#accountUsername', '  abc  ');
    await page.fill('#accountPassword', '');
    const sent = page.waitForRequest((req) => req.url().endsWith('/api/account') && req.method() === 'POST');
    await page.click('#accountSave');
    assert.deepEqual((await sent).postDataJSON(), { username: 'abc', password: '' });
    await page.keyboard.press('Escape');
  });

  it('removes each toast about 3.3 s after it appeared', async () => {
    // Timed inside the page: the driver's own latency must not count.
    const lifetime = page.evaluate(() => new Promise((resolve) => {
      const added = new Map();
      new MutationObserver((records) => {
        for (const r of records) {
          for (const n of r.addedNodes) added.set(n, performance.now());
          for (const n of r.removedNodes) if (added.has(n)) resolve(performance.now() - added.get(n));
        }
      }).observe(document.getElementById('toastContainer'), { childList: true });
    }));
    await page.click('#accountBtn');
    await page.fill('#accountUsername', 'x');
    await page.click('#accountSave');
    await page.keyboard.press('Escape');
    const ms = await lifetime;
    // Never early; late only by what a busy machine adds to a timer.
    assert.ok(ms >= 3250 && ms < 6000, `${ms} ms`);
  });

  it('shows the error of a failed request and leaves the entry as it was', async () => {
    const cases = [
      [{ status: 500, contentType: 'text/plain', body: 'Internal failure' }, 'Request failed (500)'],
      [{ status: 404, contentType: 'application/json', body: '{"error":"Library entry not found."}' }, 'Library entry not found.'],
      [{ status: 502, contentType: 'application/json', body: '[1, 2]' }, 'Request failed (502)'],
    ];
    const star = page.locator('.game-card[data-id="reg:frost"] [data-favorite]');
    for (const [reply, message] of cases) {
      await page.route('**/api/favorite', (route) => route.fulfill(reply));
      await star.click();
      const toast = page.locator('#toastContainer .toast.error', { hasText: message });
      await toast.waitFor();
      assert.equal(await star.textContent(), '☆');
      assert.equal(await page.textContent('#favoriteCount'), '2');
      await page.unroute('**/api/favorite');
    }
    await screenshot(page, 'toast-error');
  });

  it('selects a card from the keyboard and shows where focus is', async () => {
    const card = page.locator('.game-card[data-id="reg:desert"]');
    await card.focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#heroName'), 'Desert Run');
    const outline = await card.evaluate((el) => getComputedStyle(el).outlineStyle);
    assert.notEqual(outline, 'none');
  });

  it('reaches every control from the keyboard', async () => {
    await page.click('.brand-text strong');
    const reached = new Set();
    for (let i = 0; i < 60; i += 1) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => {
        const el = document.activeElement;
        return el.id || el.dataset.mode || el.dataset.source || el.className;
      }));
    }
    const wanted = ['all', 'favorites', 'recent', 'Steam', 'itch.io', 'Added by you', 'other', 'rescanSide', 'discordBtn', 'searchInput',
      'accountBtn', 'settingsBtn', 'findPicturesBtn', 'addGameBtn', 'scanBtn', 'heroPlay', 'heroFavorite', 'heroFolder', 'heroEdit', 'heroFindPictures',
      'heroRemove', 'scopeOwned',
      'scopeReady', 'sortSelect', 'game-card selected'];
    assert.deepEqual(wanted.filter((w) => !reached.has(w)), [], [...reached].join(' | '));
  });

  it('has no critical or serious accessibility fault', async () => {
    assert.deepEqual(await axeViolations(page), []);
    await page.click('#heroRemove');
    assert.deepEqual(await axeViolations(page), []);
    await screenshot(page, 'remove-dialog');
    await page.keyboard.press('Escape');
  });
});
