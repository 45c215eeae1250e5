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
  scanner_revision: 8,
};

function writeJSON(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value, null, 2));
}

// The launcher with a display and a recording desktop opener but no browser
// of its own hands the page to that opener; the address is read from there.
function readOpenedAddress(child, callsFile) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const timer = setInterval(() => {
      const text = fs.existsSync(callsFile) ? fs.readFileSync(callsFile, 'utf8') : '';
      const match = text.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (match) {
        clearInterval(timer);
        resolve({ url: match[0], port: Number(match[1]), token: match[2] });
      } else if (child.exitCode !== null || Date.now() - started > 15000) {
        clearInterval(timer);
        reject(new Error(`the page address never reached the opener: ${text}`));
      }
    }, 50);
  });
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
// library and user configuration to store. With `opener`, the launcher sees a
// display and a desktop opener that records what it is asked to open
// (`openerCalls()`), and nothing else on its search path.
export async function startLauncher(build = () => ({}), { opener = false, appConfig = {} } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-browser-'));
  const install = path.join(root, 'install');
  fs.mkdirSync(install);
  const exe = path.join(install, 'CorvaneLibrary');
  fs.copyFileSync(builtLauncher, exe);
  fs.chmodSync(exe, 0o755);
  fs.cpSync(path.join(repoRoot, 'resources'), path.join(install, 'resources'), { recursive: true });
  writeJSON(path.join(install, 'resources', 'config', 'app.json'), { ...TEST_APP_CONFIG, ...appConfig });

  const { library, config } = build(root);
  const dataDir = path.join(root, 'data', 'CorvaneLibrary');
  fs.mkdirSync(dataDir, { recursive: true });
  if (library) writeJSON(path.join(dataDir, 'library.json'), library);
  writeJSON(path.join(dataDir, 'config.json'), { ...USER_CONFIG_DEFAULTS, ...config });

  const env = { ...process.env, LOCALAPPDATA: path.join(root, 'data'), HOME: path.join(root, 'home') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_DATA_HOME;
  fs.mkdirSync(env.HOME, { recursive: true });
  const openerCalls = path.join(root, 'opener.calls');
  if (opener) {
    const bin = path.join(root, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openerCalls}'\n`, { mode: 0o755 });
    env.PATH = bin;
    env.DISPLAY = ':97';
  }
  const child = spawn(exe, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const address = opener ? await readOpenedAddress(child, openerCalls) : await readAddress(child);
  return {
    ...address,
    root,
    dataDir,
    openerCalls: () => (fs.existsSync(openerCalls) ? fs.readFileSync(openerCalls, 'utf8').split('\n').filter(Boolean) : []),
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

async function showAsWindows(context, page) {
  const userAgent = (await page.evaluate(() => navigator.userAgent)).replace(/\([^)]*\)/, '(Windows NT 10.0; Win64; x64)');
  const session = await context.newCDPSession(page);
  await session.send('Emulation.setUserAgentOverride', { userAgent, platform: 'Win32' });
}

export async function startBrowser({ deviceScaleFactor = 1 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    locale: 'en-US',
    // The drifting grid and the spinners would keep a CPU-drawn page busy
    // repainting; the page honours this preference by stopping them.
    reducedMotion: 'reduce',
    viewport: { width: 1440, height: 900 },
    deviceScaleFactor,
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
    profile,
    // `system: 'windows'` shows the page as the Windows launcher's browser
    // would: the page tells the system from the browser's user agent.
    async newPage(url, { width = 1440, height = 900, system } = {}) {
      const page = await context.newPage();
      await page.setViewportSize({ width, height });
      if (system === 'windows') await showAsWindows(context, page);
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

// The sidebar's launcher buttons as [label, count] pairs, in order.
export function sidebarLaunchers(page) {
  return page.locator('.nav-item[data-source]').evaluateAll((buttons) =>
    buttons.map((b) => [b.querySelector('.nav-text').textContent, b.querySelector('.nav-count').textContent]));
}

export async function cardNames(page) {
  return (await texts(page, '#gameGrid .card-name')).map((t) => t.trim());
}

export async function cardIds(page) {
  return page.locator('#gameGrid .game-card').evaluateAll((cards) => cards.map((c) => c.dataset.id));
}

// The API calls a page makes, as "METHOD /api/path" with the JSON body. The
// page's own timed calls (heartbeat, status polls, the update check shortly
// after load) and picture loads are left out: they can land between any two
// user actions.
const backgroundCalls = new Set(['/api/heartbeat', '/api/status', '/api/asset', '/api/update/check']);
export function recordCalls(page) {
  const calls = [];
  page.on('request', (req) => {
    const url = new URL(req.url());
    if (!url.pathname.startsWith('/api/') || backgroundCalls.has(url.pathname)) return;
    calls.push({ call: `${req.method()} ${url.pathname}`, body: req.postData() ? JSON.parse(req.postData()) : undefined });
  });
  return calls;
}

const axeSource = fs.readFileSync(path.join(import.meta.dirname, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

// The critical and serious accessibility faults axe finds in the page now.
// Evaluated through the debugging protocol, which the page's script policy
// does not govern; the page itself keeps its policy.
export async function axeViolations(page) {
  await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
