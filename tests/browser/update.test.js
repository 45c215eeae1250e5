// The update banner: a launcher that finds a higher version at its (local)
// update service shows it, and an installation that fails verification says so.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { screenshot, startBrowser, startLauncher } from './harness.js';

let browser;
let service;
let servicePort;
const packageBytes = Buffer.from('PK not the package the manifest promises');

before(async () => {
  browser = await startBrowser();
  service = http.createServer((req, res) => {
    if (req.url === '/latest.json') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({
        version: 'v1.6.0',
        url: `http://127.0.0.1:${servicePort}/package.zip`,
        sha256: crypto.createHash('sha256').update('something else').digest('hex'),
        notes: 'Faster scans and a calmer grid.',
      }));
    } else if (req.url === '/package.zip') {
      res.setHeader('Content-Type', 'application/zip');
      res.end(packageBytes);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  servicePort = service.address().port;
});
after(async () => {
  await browser?.stop();
  service?.close();
});

describe('update banner', () => {
  let launcher;
  before(async () => {
    launcher = await startLauncher(() => ({}), {
      appConfig: {
        update_manifest_url: `http://127.0.0.1:${servicePort}/latest.json`,
        auto_check_updates: true,
      },
    });
  });
  after(() => launcher?.stop());

  it('shows the found version and its notes, and the failed verification when installing', async () => {
    const page = await browser.newPage(launcher.url);
    await page.locator('#updateBanner:not(.hidden)').waitFor({ timeout: 15000 });
    assert.equal((await page.textContent('#updateTitle')).trim(), 'Corvane Library v1.6.0 is available.');
    assert.equal((await page.textContent('#updateNotes')).trim(), 'Faster scans and a calmer grid.');
    await screenshot(page, 'update-banner');

    await page.click('#installUpdateBtn');
    await page.locator('#toastContainer .toast', { hasText: 'update package failed SHA-256 verification' }).waitFor();
    assert.equal((await page.textContent('#installUpdateBtn')).trim(), 'Install & Restart');
    assert.deepEqual(page.problems, []);
  });
});
