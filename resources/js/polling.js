// The page's timed calls: the heartbeat that keeps the launcher alive, the
// status polls while a scan runs and the runtime polls while a game launches
// or runs. Their errors are swallowed: the launcher may be restarting, and the
// next poll tries again.
import { post, request, requestIfChanged } from './api.js';
import { showAccount } from './account.js';
import { runtimeOf } from './library.js';
import { showScan, showScannerLine } from './scan.js';
import { showUpdate } from './update.js';

const $ = (id) => document.getElementById(id);
const HEARTBEAT_MS = 2000;
const STATUS_POLL_MS = 600;
const RUNTIME_POLL_MS = 850;

export function startHeartbeat() {
  const beat = () => post('/api/heartbeat').catch(() => {});
  beat();
  setInterval(beat, HEARTBEAT_MS);
}

// Whether two lists of entries hold the same values, entry by entry. Entries
// are flat records, so this reads each value once and builds nothing.
export function sameEntries(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i];
    const y = b[i];
    if (!x || !y || typeof x !== 'object' || typeof y !== 'object') {
      if (x !== y) return false;
      continue;
    }
    const keys = Object.keys(x);
    if (keys.length !== Object.keys(y).length) return false;
    for (const key of keys) {
      const u = x[key];
      const v = y[key];
      if (u === v) continue;
      if (u && v && typeof u === 'object' && typeof v === 'object' && JSON.stringify(u) === JSON.stringify(v)) continue;
      return false;
    }
  }
  return true;
}

// The tag of the last status answer applied: the launcher sends it as the
// answer's ETag and answers 304 while its status stays the same.
let statusTag = '';

async function pollStatus(page) {
  let answer;
  try {
    answer = await requestIfChanged('/api/status', statusTag);
  } catch {
    return;
  }
  if (answer) {
    applyStatus(page, answer.data);
    // Taken only once the answer is applied: the tag always names what the
    // page shows.
    statusTag = answer.tag;
  }
  performance.mark('corvane:status-applied');
}

function applyStatus(page, data) {
  const { state } = page;
  const scan = data.scan && typeof data.scan === 'object' ? data.scan : {};
  state.scanning = !!scan.scanning;
  const settingsChanged = page.takeSettings(data.settings);
  if (data.account) showAccount(state, data.account);
  showScan(scan);
  let gamesChanged = false;
  if (Array.isArray(data.games) && !sameEntries(data.games, state.games)) {
    page.replaceGames(data.games);
    gamesChanged = true;
  }
  showScannerLine(state, scan);
  if (gamesChanged || settingsChanged) page.draw();
  if (!scan.scanning && Number(scan.percent) === 100) {
    stopStatusPolling(state);
    setTimeout(() => {
      if (!state.scanning && !state.statusTimer) $('scanPanel').classList.add('hidden');
    }, 1800);
  }
  showUpdate(state, data.update);
}

// Runs `poll` unless its previous run is still waiting for its answer: on a
// slow launcher, polls started every interval regardless pile up until the
// heartbeat waits behind them and the launcher ends itself.
function oneAtATime(poll) {
  let running = false;
  return async (page) => {
    if (running) return;
    running = true;
    try {
      await poll(page);
    } finally {
      running = false;
    }
  };
}

const statusPoll = oneAtATime(pollStatus);
const runtimePoll = oneAtATime(pollRuntime);

// One look at the status now (after the user changed the library), and a few
// more while the web's pictures for it may still come in.
export function refreshStatusSoon(page, laterMs = [2000, 6000, 12000]) {
  statusPoll(page);
  for (const ms of laterMs) setTimeout(() => statusPoll(page), ms);
}

export function startStatusPolling(page) {
  if (page.state.statusTimer) return;
  page.state.statusTimer = setInterval(() => statusPoll(page), STATUS_POLL_MS);
  statusPoll(page);
}

function stopStatusPolling(state) {
  clearInterval(state.statusTimer);
  state.statusTimer = null;
}

async function pollRuntime(page) {
  const { state } = page;
  let map;
  try {
    map = await request('/api/runtime');
  } catch {
    return;
  }
  let changed = false;
  for (const game of state.games) {
    const entry = map[game.id];
    const next = entry ? String(entry.state || 'idle').toLowerCase() : 'idle';
    const canClose = entry ? !!entry.can_close : false;
    if (next !== runtimeOf(game) || canClose !== !!game.can_close) {
      game.launch_state = next;
      game.can_close = canClose;
      changed = true;
    }
  }
  if (changed) page.draw();
  if (!state.games.some((g) => runtimeOf(g) !== 'idle')) stopRuntimePolling(state);
}

export function startRuntimePolling(page) {
  if (page.state.runtimeTimer) return;
  page.state.runtimeTimer = setInterval(() => runtimePoll(page), RUNTIME_POLL_MS);
  runtimePoll(page);
}

function stopRuntimePolling(state) {
  clearInterval(state.runtimeTimer);
  state.runtimeTimer = null;
}
