// The user's own entries in the page: "Add a game" with the launcher's folder
// browser, "Edit" of a card and of the hero, kept over a rescan; every step
// by keyboard alone, and the dialogs axe-clean.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { axeViolations, cardNames, screenshot, startBrowser, startLauncher } from './harness.js';

const fixture = (name) => path.join(import.meta.dirname, 'fixtures', name);


const focusedId = (page) => page.evaluate(() => document.activeElement.id);
const focusedText = (page) => page.evaluate(() => document.activeElement.textContent.trim());

// Tab until the element is focused (at most `limit` presses).
async function tabTo(page, selector, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((s) => document.activeElement === document.querySelector(s), selector)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`${selector} was not reached by Tab`);
}

describe('games the user adds and edits', () => {
  let browser;
  let launcher;
  let page;
  let program;
  before(async () => {
    browser = await startBrowser();
    launcher = await startLauncher((root) => {
      const folder = path.join(root, 'home', 'Games', 'Pebble Quest');
      fs.mkdirSync(path.join(folder, 'saves'), { recursive: true });
      program = path.join(folder, 'pebble-quest');
      fs.writeFileSync(program, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
      fs.writeFileSync(path.join(folder, 'readme.txt'), 'not a program');
      return { library: [], config: {} };
    });
    page = await browser.newPage();
    await page.goto(launcher.url);
    await page.locator('#emptyState').waitFor();
  });
  after(async () => {
    await page?.close();
    await launcher?.stop();
    await browser?.stop();
  });

  it('adds a game chosen in the folder browser, by keyboard alone', async () => {
    await tabTo(page, '#addGameBtn');
    await page.keyboard.press('Enter');
    await page.locator('#entryModal:not(.hidden)').waitFor();
    assert.equal(await focusedId(page), 'entryName');
    assert.equal(await page.textContent('#entryTitle'), 'Add a game');
    assert.deepEqual(await axeViolations(page), []);
    await screenshot(page, 'entry-add-dialog');

    // The browser starts at the places, then goes down to the game's folder.
    await tabTo(page, '#entryBrowse');
    await page.keyboard.press('Enter');
    await page.locator('#browseModal:not(.hidden)').waitFor();
    await page.locator('#browseList button', { hasText: 'Home' }).waitFor();
    for (const folder of ['Home', 'Games', 'Pebble Quest']) {
      await page.locator('#browseList button', { hasText: folder }).first().waitFor();
      await tabTo(page, `#browseList button[aria-label="Folder ${folder}"]`);
      await page.keyboard.press('Enter');
      await page.locator('#browsePath', { hasText: folder === 'Home' ? /home$/ : folder }).waitFor();
    }
    // Only the folder and the program: the text file is not offered.
    assert.deepEqual(await page.locator('#browseList button').allTextContents(), ['saves', '▶pebble-quest']);
    assert.deepEqual(await axeViolations(page), []);
    await screenshot(page, 'entry-folder-browser');
    await tabTo(page, '#browseList button[aria-label="Program pebble-quest"]');
    await page.keyboard.press('Enter');
    await page.locator('#browseModal.hidden').waitFor({ state: 'attached' });
    assert.equal(await focusedId(page), 'entryProgram');
    assert.equal(await page.inputValue('#entryProgram'), fs.realpathSync(program));

    await page.fill('#entryName', 'Pebble Quest');
    await page.fill('#entryArgs', '--windowed');
    await page.setInputFiles('#entryBanner', fixture('banner-wide.png'));
    await tabTo(page, '#entrySubmit');
    await page.keyboard.press('Enter');
    await page.locator('#entryModal.hidden').waitFor({ state: 'attached' });
    await page.locator('#gameGrid .card-name', { hasText: 'Pebble Quest' }).waitFor();
    await page.locator('#gameGrid .game-card img[data-art]').waitFor();
    assert.equal(await page.textContent('#heroName'), 'Pebble Quest');
    assert.equal(await page.textContent('#heroSource'), 'Added by you');
  });

  it('refuses a program that does not exist and a file that is not a picture, in the dialog', async () => {
    await page.click('#addGameBtn');
    await page.fill('#entryProgram', '/nowhere/game');
    await page.click('#entrySubmit');
    await page.locator('#entryError', { hasText: 'This program does not exist or cannot be run: /nowhere/game' }).waitFor();
    await page.fill('#entryProgram', fs.realpathSync(program));
    await page.setInputFiles('#entryBanner', { name: 'banner.png', mimeType: 'image/png', buffer: Buffer.from('<svg/>'.repeat(400)) });
    await page.click('#entrySubmit');
    await page.locator('#entryError', { hasText: 'This file is not a JPEG, PNG, WebP or GIF picture.' }).waitFor();
    assert.ok(await page.isVisible('#entryModal'));
    await page.keyboard.press('Escape');
    await page.locator('#entryModal.hidden').waitFor({ state: 'attached' });
    assert.deepEqual(await cardNames(page), ['Pebble Quest']);
  });

  it("edits the name from the card and the banner from the hero, and a rescan keeps both", async () => {
    const card = page.locator('#gameGrid .game-card', { hasText: 'Pebble Quest' });
    await card.locator('[data-edit]').focus();
    await page.keyboard.press('Enter');
    await page.locator('#entryModal:not(.hidden)').waitFor();
    assert.equal(await page.textContent('#entrySubmit'), 'Save');
    assert.equal(await page.inputValue('#entryName'), 'Pebble Quest');
    assert.equal(await page.inputValue('#entryArgs'), '--windowed');
    assert.ok(await page.isHidden('#entryReset'), 'an added game has no scan to go back to');
    await page.fill('#entryName', 'Pebble Quest: Remastered');
    await page.keyboard.press('Enter');
    await page.locator('#gameGrid .card-name', { hasText: 'Pebble Quest: Remastered' }).waitFor();

    await page.click('#heroEdit');
    await page.locator('#entryModal:not(.hidden)').waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await page.setInputFiles('#entryBanner', fixture('banner-cover.png'));
    await page.click('#entrySubmit');
    await page.locator('#entryModal.hidden').waitFor({ state: 'attached' });
    await page.locator('#toastContainer .toast', { hasText: 'Pebble Quest: Remastered saved.' }).last().waitFor();

    await page.click('#scanBtn');
    await page.locator('#sidebarScanText', { hasText: /entries detected/ }).waitFor({ timeout: 90000 });
    assert.deepEqual(await cardNames(page), ['Pebble Quest: Remastered']);
    const stored = JSON.parse(fs.readFileSync(path.join(launcher.dataDir, 'library.json'), 'utf8'));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].name, 'Pebble Quest: Remastered');
    assert.equal(stored[0].source, 'Added by you');
    assert.equal(stored[0].launch_args, '--windowed');
    assert.equal(fs.readFileSync(stored[0].banner_path).length, fs.statSync(fixture('banner-cover.png')).size);
    assert.ok(await page.getAttribute('#gameGrid .game-card img[data-art]', 'src'), 'the card shows a banner');
    assert.deepEqual(page.problems, []);
    await screenshot(page, 'entry-after-rescan');
  });
});
