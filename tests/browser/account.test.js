// The account dialog against the real launcher and a fake cloud service on
// 127.0.0.1: validation, a refusal by the cloud, Sync Now and the sync-issue line.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { recordCalls, screenshot, startBrowser, startLauncher } from './harness.js';
import { buildLibrary } from './fixtures.js';

// Registers any device; the profile and sync answers are set per test.
function startFakeCloud() {
  const cloud = { calls: [], profile: { status: 200 }, sync: { status: 200, body: '{"games":[]}' } };
  cloud.server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      cloud.calls.push({ method: req.method, path: req.url, body, auth: req.headers.authorization || '' });
      const send = (status, text) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(text);
      };
      if (req.url === '/api/v1/accounts/bootstrap') return send(200, JSON.stringify({ account_id: JSON.parse(body).account_id }));
      if (req.url === '/api/v1/accounts/profile') {
        const { status } = cloud.profile;
        return send(status, status === 200 ? JSON.stringify({ username: JSON.parse(body).username }) : '{"error":"taken"}');
      }
      if (req.url === '/api/v1/library/sync') return send(cloud.sync.status, cloud.sync.body);
      send(404, '{}');
    });
  });
  return new Promise((resolve) => cloud.server.listen(0, '127.0.0.1', () => resolve(cloud)));
}

let browser, cloud, launcher;
before(async () => {
  browser = await startBrowser();
  cloud = await startFakeCloud();
  launcher = await startLauncher(buildLibrary, {
    appConfig: { api_base_url: `http://127.0.0.1:${cloud.server.address().port}/`, remote_sync_enabled: true, website_url: 'https://site.example' },
  });
});
after(async () => {
  await launcher?.stop();
  await browser?.stop();
  cloud?.server.close();
});

const toast = (page, text) => page.locator('#toastContainer .toast', { hasText: text });

async function openDialog() {
  const page = await browser.newPage();
  const calls = recordCalls(page);
  await page.goto(launcher.url);
  await page.click('#accountBtn');
  await page.locator('#accountModal:not(.hidden)').waitFor();
  return { page, calls };
}

async function save(page, username, password) {
  await page.fill('#accountUsername', username);
  await page.fill('#accountPassword', password);
  await page.click('#accountSave');
}

describe('account dialog', () => {
  it('shows the registered account once the start-up registration is through', async () => {
    const { page } = await openDialog();
    await page.locator('#accountSyncStatus', { hasText: 'Synced with Corvane Library Cloud' }).waitFor({ timeout: 15000 });
    assert.match(await page.textContent('#accountId'), /^CL-Acc-ID\d{15}$/);
    await page.close();
  });

  it('reports validation errors, from the page and from the launcher, without asking the cloud', async () => {
    const { page, calls } = await openDialog();
    const before = cloud.calls.filter((c) => c.path === '/api/v1/accounts/profile').length;
    await save(page, 'ab', '');
    await toast(page, 'Username must be at least 3 characters.').waitFor();
    await save(page, 'kim', '1234567');
    await toast(page, 'Password must be at least 8 characters.').waitFor();
    // 17 characters fit the field; their 34 bytes are over the launcher's limit.
    await save(page, 'é'.repeat(17), '');
    await toast(page, 'Username must be 3-32 characters.').waitFor();
    assert.deepEqual(calls.filter((c) => c.call === 'POST /api/account').map((c) => c.body), [{ username: 'é'.repeat(17), password: '' }]);
    assert.equal(cloud.calls.filter((c) => c.path === '/api/v1/accounts/profile').length, before);
    await page.close();
  });

  it('passes a refusal by the cloud on, and saves an accepted name', async () => {
    const { page } = await openDialog();
    cloud.profile.status = 409;
    await save(page, 'taken_name', 'correct horse');
    await toast(page, 'Unable to update Corvane Library account.').waitFor();
    await screenshot(page, 'account-refused');
    cloud.profile.status = 200;
    await save(page, '  kim_k  ', 'correct horse');
    await toast(page, 'Corvane Library account updated.').waitFor();
    assert.equal(await page.inputValue('#accountUsername'), 'kim_k');
    assert.equal(await page.inputValue('#accountPassword'), '');
    const sent = cloud.calls.filter((c) => c.path === '/api/v1/accounts/profile').at(-1);
    assert.deepEqual(JSON.parse(sent.body), { password: 'correct horse', username: 'kim_k' });
    assert.match(sent.auth, /^Bearer [0-9a-f]{96}$/);
    await page.close();
  });

  it('Sync Now sends the library, and a failed sync shows as the sync-issue line', async () => {
    const { page } = await openDialog();
    cloud.sync = { status: 503, body: '{}' };
    await page.click('#accountSync');
    await page.locator('#accountSyncStatus', { hasText: 'Cloud sync issue: Library sync returned 503 Service Unavailable' }).waitFor();
    await screenshot(page, 'account-sync-issue');
    cloud.sync = { status: 200, body: '{"games":[]}' };
    const syncsBefore = cloud.calls.filter((c) => c.path === '/api/v1/library/sync').length;
    await page.click('#accountSync');
    await toast(page, 'Account and library synced.').waitFor();
    await page.locator('#accountSyncStatus', { hasText: 'Synced with Corvane Library Cloud' }).waitFor();
    const syncs = cloud.calls.filter((c) => c.path === '/api/v1/library/sync');
    assert.ok(syncs.length > syncsBefore);
    const games = JSON.parse(syncs.at(-1).body).games;
    assert.ok(games.length > 0);
    assert.ok(games.every((g) => /^CL-Game-ID\d{15}$/.test(g.game_id)));
    await page.close();
  });
});
