// Starts the real launcher with a private data folder and opens its page in
// Debian's headless Chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(import.meta.dirname, '..', '..');
export const artifactsDir = path.join(repoRoot, 'test-artifacts', 'browser');
const builtLauncher = process.env.CORVANE_LAUNCHER || path.join(repoRoot, 'build', 'linux', 'bin', 'CorvaneLibrary');
const chromiumPath = process.env.CORVANE_CHROMIUM || '/usr/bin/chromium';

// Every outside service switched off: no test may reach the internet.
const TEST_APP_CONFIG = {
  name: 'Corvane Library',
  version: '1.5.2',
  update_manifest_url: '',
  api_base_url: '',
  website_url: '',
  remote_sync_enabled: false,
  auto_check_updates: false,
  auto_download_updates: false,
  auto_install_updates: false,
  discord_url: 'http://discord.corvanedevelopment.com/',
};

const USER_CONFIG_DEFAULTS = {
  consent: true,
  last_scan: 0,
  show_launchers: false,
  show_external_apps: false,
  favorites: {},
  last_played: {},
  hidden: {},
  // The revision a finished scan writes: no automatic rescan at start-up.
  scanner_revision: 7,
};

function writeJSON(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value, null, 2));
}

function readAddress(child) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`launcher printed no address: ${text}`)), 15000);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (match) {
        clearTimeout(timer);
        resolve({ url: match[0], port: Number(match[1]), token: match[2] });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`launcher ended with ${code} before printing its address: ${text}`));
    });
  });
}

// A launcher of this build in a folder of its own, beside a copy of the
// page's source files and a configuration that names no outside service.
// `build(root)` may create files (install folders, pictures) and returns the
// library and user configuration to store.
export async function startLauncher(build = () => ({})) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-browser-'));
  const install = path.join(root, 'install');
  fs.mkdirSync(install);
  const exe = path.join(install, 'CorvaneLibrary');
  fs.copyFileSync(builtLauncher, exe);
  fs.chmodSync(exe, 0o755);
  fs.cpSync(path.join(repoRoot, 'resources'), path.join(install, 'resources'), { recursive: true });
  writeJSON(path.join(install, 'resources', 'config', 'app.json'), TEST_APP_CONFIG);

  const { library, config } = build(root);
  const dataDir = path.join(root, 'data', 'CorvaneLibrary');
  fs.mkdirSync(dataDir, { recursive: true });
  if (library) writeJSON(path.join(dataDir, 'library.json'), library);
  writeJSON(path.join(dataDir, 'config.json'), { ...USER_CONFIG_DEFAULTS, ...config });

  const env = { ...process.env, LOCALAPPDATA: path.join(root, 'data'), HOME: path.join(root, 'home') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_DATA_HOME;
  fs.mkdirSync(env.HOME);
  const child = spawn(exe, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const address = await readAddress(child);
  return {
    ...address,
    root,
    dataDir,
    readUserConfig: () => JSON.parse(fs.readFileSync(path.join(dataDir, 'config.json'), 'utf8')),
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGKILL');
        await ended;
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

export async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    locale: 'en-US',
    // The drifting grid and the spinners would keep a CPU-drawn page busy
    // repainting; the page honours this preference by stopping them.
    reducedMotion: 'reduce',
    viewport: { width: 1440, height: 900 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async newPage(url, { width = 1440, height = 900 } = {}) {
      const page = await context.newPage();
      await page.setViewportSize({ width, height });
      const problems = [];
      page.on('pageerror', (err) => problems.push(err.message));
      // A file the security policy refused is a fault of the page too.
      page.on('console', (msg) => {
        if (msg.type() === 'error' && /Content Security Policy/i.test(msg.text())) problems.push(msg.text());
      });
      page.problems = problems;
      if (url) await page.goto(url);
      return page;
    },
    async stop() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}

// Text of every element matched, in document order.
export function texts(page, selector) {
  return page.locator(selector).allTextContents();
}

export async function cardNames(page) {
  return (await texts(page, '#gameGrid .card-name')).map((t) => t.trim());
}

export async function cardIds(page) {
  return page.locator('#gameGrid .game-card').evaluateAll((cards) => cards.map((c) => c.dataset.id));
}
