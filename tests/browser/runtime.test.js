// Playing, following and closing a real (stand-in) game from the page, and
// the install action of an owned title.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { repoRoot, screenshot, startBrowser, startLauncher } from './harness.js';

const testGame = process.env.CORVANE_TEST_GAME || path.join(repoRoot, 'build', 'linux', 'bin', 'corvane-test-game');

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.stop());

function entry(id, name, extra) {
  return { id, corvane_game_id: '', name, publisher: '', developer: 'Stand-in Studio', kind: 'game', launch_args: '', size_bytes: 0, source: '', owned: true, last_played: 0, ...extra };
}

function buildRuntimeLibrary(root) {
  const folder = path.join(root, 'games', 'Space Game');
  fs.mkdirSync(folder, { recursive: true });
  const broken = path.join(root, 'games', 'Broken');
  fs.mkdirSync(broken);
  const exe = path.join(folder, 'space-game');
  fs.copyFileSync(testGame, exe);
  fs.chmodSync(exe, 0o755);
  return {
    library: [
      entry('drive:space', 'Space Game', { install_location: folder, launch_target: exe, launch_args: 'run 60', executable: exe, installed: true }),
      entry('drive:broken', 'Broken Target', { install_location: broken, launch_target: path.join(broken, 'missing-game'), installed: true }),
      entry('steam:9001', 'Ember Valley', { source: 'Steam', store_app_id: '9001', launch_target: 'steam://install/9001', installed: false }),
    ],
    config: {},
  };
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function waitFor(check, timeout = 15000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await check()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

describe('game runtime', () => {
  let launcher;
  let page;
  let gamePids = [];
  before(async () => {
    launcher = await startLauncher(buildRuntimeLibrary, { opener: true });
    page = await browser.newPage(launcher.url);
    await page.locator('#gameGrid .game-card[data-id="drive:space"]').waitFor();
  });
  after(async () => {
    for (const pid of gamePids) if (alive(pid)) process.kill(pid, 'SIGKILL');
    await page?.close();
    await launcher?.stop();
  });

  const card = (id) => page.locator(`#gameGrid .game-card[data-id="${id}"]`);
  const toast = (text) => page.locator('#toastContainer .toast', { hasText: text });
  const heroLabel = () => page.textContent('#heroPlay .play-label');
  const logPids = () => {
    const log = path.join(launcher.root, 'games', 'Space Game', 'test-game.log');
    if (!fs.existsSync(log)) return [];
    return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).pid);
  };

  it('PLAY shows launching, then running with CLOSE; CLOSE ends the game', async () => {
    await card('drive:space').click();
    // Every state the button passes through, as it is drawn: a quick game
    // can be running before a check made after the toast would look.
    await page.evaluate(() => {
      const button = document.querySelector('#heroPlay');
      window.heroStates = [];
      const note = () =>
        window.heroStates.push({ label: button.querySelector('.play-label').textContent, disabled: button.disabled });
      new MutationObserver(note).observe(button, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.click('#heroPlay');
    await toast('Launching Space Game…').waitFor();
    const launching = (await page.evaluate(() => window.heroStates)).filter((s) => s.label === 'LAUNCHING');
    assert.ok(launching.length > 0, 'the button showed LAUNCHING');
    assert.ok(launching.every((s) => s.disabled), 'and could not be pressed again meanwhile');

    await page.locator('#heroPlay.running').waitFor({ timeout: 15000 });
    assert.equal(await heroLabel(), 'RUNNING');
    await page.locator('#heroClose:not(.hidden):enabled').waitFor();
    await card('drive:space').locator('.run-state.running').waitFor();
    // The run controls fit on the card, however narrow the grid makes it.
    const fits = await card('drive:space').evaluate((c) => {
      const box = c.getBoundingClientRect();
      return [...c.querySelectorAll('.card-actions > *')].every((b) => b.getBoundingClientRect().right <= box.right);
    });
    assert.ok(fits, 'the close control lies inside its card');
    gamePids = logPids();
    assert.equal(gamePids.length, 1);
    assert.ok(alive(gamePids[0]));
    await screenshot(page, 'runtime-running');

    await page.click('#heroClose');
    await toast('Space Game closed.').waitFor();
    assert.equal(await heroLabel(), 'PLAY');
    assert.ok(await waitFor(() => !alive(gamePids[0])), 'the game process has ended');
    assert.ok(await page.isHidden('#heroClose'));
  });

  it('the folder button and the community button hand their targets to the desktop', async () => {
    await card('drive:space').click();
    await page.click('#heroFolder');
    await page.click('#discordBtn');
    const folder = path.join(launcher.root, 'games', 'Space Game');
    assert.ok(await waitFor(() => {
      const calls = launcher.openerCalls();
      return calls.includes(folder) && calls.includes('http://discord.corvanedevelopment.com/');
    }), launcher.openerCalls().join(' | '));
    // The folder went away after the scan: the page says so.
    fs.rmSync(folder, { recursive: true, force: true });
    await page.click('#heroFolder');
    await toast('The installation folder no longer exists.').waitFor();
  });

  it('a target that cannot start returns the card to idle with the error', async () => {
    await card('drive:broken').click();
    await page.click('#heroPlay');
    await toast('Could not start').waitFor();
    assert.equal(await heroLabel(), 'PLAY');
  });

  it('the install action of an owned title hands its store address to the desktop', async () => {
    await page.click('#scopeOwned');
    await card('steam:9001').locator('[data-play]').click();
    await toast('Opening Steam to install Ember Valley…').waitFor();
    assert.ok(await waitFor(() => launcher.openerCalls().includes('steam://install/9001')));
    await card('steam:9001').locator('.run-install').waitFor();
  });
});
