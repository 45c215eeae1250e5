// What the page tells after a scan: the scanner card gives the result and its
// time, and a library that is still empty says where the scan looked, before
// and after a reload, instead of showing the first-run state again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startBrowser, startLauncher } from './harness.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.stop());

describe('a scan that finds nothing', () => {
  let launcher;
  before(async () => {
    launcher = await startLauncher(() => ({ library: [], config: { consent: true } }));
  });
  after(() => launcher?.stop());

  it('says what was looked for and where, and keeps saying it after a reload', async () => {
    const page = await browser.newPage();
    await page.goto(launcher.url);
    await page.locator('#emptyState:not(.hidden)').waitFor();
    assert.equal(await page.textContent('#sidebarScanText'), 'Ready to scan your drives.');
    assert.equal(await page.textContent('#emptyScanBtn'), 'Scan My Drives');

    await page.click('#emptyScanBtn');
    await page.locator('#sidebarScanText', { hasText: /^0 entries detected\. Last scan: .+\.$/ }).waitFor({ timeout: 60000 });
    const told = async () => ({
      title: await page.textContent('#emptyTitle'),
      text: await page.textContent('#emptyState p'),
      button: await page.textContent('#emptyScanBtn'),
      line: await page.textContent('#sidebarScanText'),
    });
    const after = await told();
    assert.equal(after.title, 'The last scan found no games.');
    assert.match(after.text, /^Scanned .+\. Looked in the Steam folders in your home folder and on every drive .*Lutris, Bottles, itch, the Wine prefixes/);
    assert.equal(after.button, 'Scan Again');
    assert.ok(launcher.readUserConfig().last_scan > 1700000000);
    await screenshot(page, 'empty-after-scan');

    await page.reload();
    await page.locator('#emptyState:not(.hidden)').waitFor();
    await page.locator('#emptyTitle', { hasText: 'The last scan found no games.' }).waitFor();
    assert.deepEqual(await told(), after);
    await page.close();
  });
});
