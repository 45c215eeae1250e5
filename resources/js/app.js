// The launcher's page. It holds no state of its own between loads: everything
// comes from the local API, and background work (scans, launches, updates) is
// learned about only by polling.
import { post, request } from './api.js';
import { fillGrid, markSelected, watchBanners } from './cards.js';
import { anyModalOpen, closeModal, isOpen, openModal, toast, trapFocus } from './dialogs.js';
import { showHero } from './hero.js';
import { countEntries, mayShow, runtimeOf, shownEntries } from './library.js';

const SCOPE_LABELS = { owned: 'owned', ready: 'ready to play' };
// The launcher accepts only this exact community address (and its own
// configured one); the plain-HTTP form is the one it always knows.
const DISCORD_URL = 'http://discord.corvanedevelopment.com/';
const HEARTBEAT_MS = 2000;
const STATUS_POLL_MS = 600;
const RUNTIME_POLL_MS = 850;
const $ = (id) => document.getElementById(id);
const SOURCE_COUNT_IDS = {
  Steam: 'steamCount',
  'Epic Games': 'epicCount',
  'Battle.net': 'battleCount',
  EA: 'eaSourceCount',
  Ubisoft: 'ubisoftSourceCount',
  Xbox: 'xboxSourceCount',
  'Rockstar Games': 'rockstarSourceCount',
  GOG: 'gogSourceCount',
  Riot: 'riotSourceCount',
};

const state = {
  games: [],
  filtered: [],
  selectedId: null,
  mode: 'all',
  source: null,
  scope: 'ready',
  sort: 'name',
  scanning: false,
  consent: false,
  update: null,
  currentVersion: '1.5.2',
  settings: { show_launchers: false, show_external_apps: false, removed_count: 0 },
  account: null,
  pendingRemoveId: null,
  runtimeTimer: null,
  statusTimer: null,
};

const findGame = (id) => state.games.find((g) => g.id === id) || null;

function updateCounts(showable) {
  const counts = countEntries(showable);
  $('allCount').textContent = counts.all;
  $('favoriteCount').textContent = counts.favorite;
  $('recentCount').textContent = counts.recent;
  $('ownedCount').textContent = counts.owned;
  $('readyCount').textContent = counts.ready;
  $('otherCount').textContent = counts.other;
  for (const [source, id] of Object.entries(SOURCE_COUNT_IDS)) $(id).textContent = counts.sources[source];
}

// ---- drawing -------------------------------------------------------------

function draw() {
  const showable = state.games.filter((g) => mayShow(g, state.settings));
  updateCounts(showable);
  state.filtered = shownEntries(showable, { ...state, search: $('searchInput').value });

  const n = state.filtered.length;
  $('resultsCount').textContent = `${n} ${n === 1 ? 'entry' : 'entries'} shown • ${SCOPE_LABELS[state.scope] || 'library'}`;

  const libraryEmpty = showable.length === 0;
  $('emptyState').classList.toggle('hidden', !libraryEmpty);
  $('noResultsState').classList.toggle('hidden', libraryEmpty || n > 0);
  $('gameGrid').classList.toggle('hidden', libraryEmpty || n === 0);
  $('hero').classList.toggle('hidden', libraryEmpty || n === 0);

  if (!state.filtered.some((g) => g.id === state.selectedId)) state.selectedId = n > 0 ? state.filtered[0].id : null;
  fillGrid($('gameGrid'), state.filtered, state.selectedId);
  refreshHero();
}

function selectGame(id) {
  if (state.selectedId === id) return;
  state.selectedId = id;
  markSelected($('gameGrid'), id);
  refreshHero();
}

function refreshHero() {
  showHero(findGame(state.selectedId));
}

// ---- scan, status and update --------------------------------------------

function showScan(scan) {
  const percent = Number(scan.percent) || 0;
  const running = !!scan.scanning;
  $('scanPanel').classList.toggle('hidden', !running && percent === 0);
  $('scanPhase').textContent = scan.phase || 'Ready';
  $('scanDetail').textContent = scan.detail || '';
  $('scanPercent').textContent = `${percent}%`;
  $('progressFill').style.width = `${Math.max(0, Math.min(100, percent))}%`;
  $('progressFill').parentElement.setAttribute('aria-valuenow', String(percent));
  $('scanDrive').textContent = scan.current || 'Ready';
  $('scanFound').textContent = `${Number(scan.games_found) || 0} entries found`;
}

// After a scan the card tells what it found and when, and an empty library
// says where the scan looked, so that nobody takes it for a scan never run.
function showScannerLine(scan) {
  const lastScan = Number(state.settings.last_scan) || 0;
  const when = lastScan ? new Date(lastScan * 1000).toLocaleString() : '';
  $('sidebarScanText').textContent = scan.scanning
    ? `${Number(scan.percent) || 0}% • ${scan.phase || ''}`
    : `${state.games.length} entries detected.${when ? ` Last scan: ${when}.` : ''}`;
  if (scan.scanning || !lastScan) return;
  const places = /Windows/.test(navigator.userAgent)
    ? 'Steam libraries and the titles your Steam accounts own, Epic Games manifests, Ubisoft Connect install records, installed-program records, game folders such as Games and GOG Games on every drive, and older standalone installs'
    : 'the Steam folders in your home folder and on every drive, game folders such as Games on / and each mounted disk, older standalone installs, and the Epic Games manifests of games run under Wine (when ProgramData is set)';
  $('emptyTitle').textContent = 'The last scan found no games.';
  $('emptyState').querySelector('p').textContent = `Scanned ${when}. Looked in ${places}.`;
  $('emptyScanBtn').textContent = 'Scan Again';
}

function takeSettings(settings) {
  if (!settings || typeof settings !== 'object') return false;
  const next = {
    show_launchers: !!settings.show_launchers,
    show_external_apps: !!settings.show_external_apps,
    removed_count: Number(settings.removed_count) || 0,
    last_scan: Number(settings.last_scan) || 0,
  };
  const changed = next.show_launchers !== state.settings.show_launchers || next.show_external_apps !== state.settings.show_external_apps;
  state.settings = next;
  return changed;
}

function showUpdate(update) {
  state.update = update && typeof update === 'object' ? update : null;
  const u = state.update || {};
  $('sidebarVersion').textContent = u.version || state.currentVersion || '—';
  $('updateBanner').classList.toggle('hidden', !u.available);
  if (!u.available) return;
  $('updateTitle').textContent = `Corvane Library ${u.version || ''} is available.`;
  $('updateNotes').textContent = u.notes || 'A new launcher update is ready to install.';
  const button = $('installUpdateBtn');
  button.disabled = !!u.installing;
  button.textContent = u.installing ? 'Preparing Update…' : 'Install & Restart';
}

async function pollStatus() {
  let data;
  try {
    data = await request('/api/status');
  } catch {
    return; // the launcher may be restarting; the next poll tries again
  }
  const scan = data.scan && typeof data.scan === 'object' ? data.scan : {};
  state.scanning = !!scan.scanning;
  const settingsChanged = takeSettings(data.settings);
  if (data.account) showAccount(data.account);
  showScan(scan);
  let gamesChanged = false;
  if (Array.isArray(data.games) && JSON.stringify(data.games) !== JSON.stringify(state.games)) {
    state.games = data.games;
    gamesChanged = true;
  }
  showScannerLine(scan);
  if (gamesChanged || settingsChanged) draw();
  if (!scan.scanning && Number(scan.percent) === 100) {
    stopStatusPolling();
    setTimeout(() => {
      if (!state.scanning && !state.statusTimer) $('scanPanel').classList.add('hidden');
    }, 1800);
  }
  showUpdate(data.update);
}

function startStatusPolling() {
  if (state.statusTimer) return;
  state.statusTimer = setInterval(pollStatus, STATUS_POLL_MS);
  pollStatus();
}

function stopStatusPolling() {
  clearInterval(state.statusTimer);
  state.statusTimer = null;
}

async function requestScan() {
  if (!state.consent) {
    openModal('consentModal');
    return;
  }
  try {
    await post('/api/scan');
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  $('scanPanel').classList.remove('hidden');
  startStatusPolling();
}

function scheduleUpdateCheck() {
  setTimeout(async () => {
    try {
      await post('/api/update/check');
    } catch {
      return;
    }
    setTimeout(async () => {
      try {
        const data = await request('/api/status');
        showUpdate(data.update);
      } catch {
        // the banner simply stays as it was
      }
    }, 900);
  }, 350);
}

async function installUpdate() {
  const button = $('installUpdateBtn');
  button.disabled = true;
  button.textContent = 'Downloading…';
  try {
    await post('/api/update/install');
  } catch (err) {
    button.disabled = false;
    button.textContent = 'Install & Restart';
    toast(err.message, 'error');
    return;
  }
  toast('Update prepared. Corvane Library will restart.', 'success');
  setTimeout(() => window.close(), 700);
}

// ---- runtime -------------------------------------------------------------

async function pollRuntime() {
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
  if (changed) draw();
  if (!state.games.some((g) => runtimeOf(g) !== 'idle')) stopRuntimePolling();
}

function startRuntimePolling() {
  if (state.runtimeTimer) return;
  state.runtimeTimer = setInterval(pollRuntime, RUNTIME_POLL_MS);
  pollRuntime();
}

function stopRuntimePolling() {
  clearInterval(state.runtimeTimer);
  state.runtimeTimer = null;
}

async function launch(id) {
  const game = findGame(id);
  if (!game) return;
  if (game.installed && runtimeOf(game) !== 'idle') return;
  if (game.installed) {
    game.launch_state = 'launching';
    game.can_close = false;
    draw();
  }
  let reply;
  try {
    reply = await post('/api/launch', { id });
  } catch (err) {
    game.launch_state = 'idle';
    game.can_close = false;
    draw();
    toast(err.message, 'error');
    return;
  }
  if (reply.installing) {
    toast(`Opening ${game.source || 'launcher'} to install ${game.name}…`);
    refreshHero();
    return;
  }
  game.last_played = Math.floor(Date.now() / 1000);
  startRuntimePolling();
  if (state.mode === 'recent' || state.sort === 'recent') draw();
  else refreshHero();
  toast(`Launching ${game.name}…`);
}

async function closeGame(id) {
  const game = findGame(id);
  if (!game) return;
  try {
    await post('/api/close', { id });
  } catch (err) {
    toast(err.message, 'error');
    startRuntimePolling();
    return;
  }
  game.launch_state = 'idle';
  game.can_close = false;
  draw();
  toast(`${game.name} closed.`, 'success');
}

// ---- library actions -----------------------------------------------------

async function toggleFavorite(id) {
  const game = findGame(id);
  if (!game) return;
  const favorite = !game.favorite;
  try {
    await post('/api/favorite', { id, favorite });
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  game.favorite = favorite;
  draw();
  toast(favorite ? 'Added to Favorites.' : 'Removed from Favorites.', 'success');
}

async function openFolder() {
  const game = findGame(state.selectedId);
  if (!game) return;
  if (!game.installed) {
    toast('This title is not installed yet.');
    return;
  }
  try {
    await post('/api/open-folder', { id: game.id });
  } catch (err) {
    toast(err.message, 'error');
  }
}

function askRemove(id) {
  const game = findGame(id);
  if (!game) return;
  state.pendingRemoveId = id;
  $('removeGameName').textContent = game.name || 'this game';
  openModal('removeModal');
}

async function confirmRemove() {
  const id = state.pendingRemoveId;
  if (!id) return;
  const game = findGame(id);
  let reply;
  try {
    reply = await post('/api/remove', { id });
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  state.games = state.games.filter((g) => g.id !== id);
  if (state.selectedId === id) state.selectedId = null;
  state.settings.removed_count += 1;
  state.pendingRemoveId = null;
  closeModal('removeModal');
  draw();
  toast(`${reply.name || (game && game.name) || 'Entry'} removed from Corvane Library.`, 'success');
}

function removedLine(count) {
  return `${count} removed ${count === 1 ? 'entry' : 'entries'}`;
}

function openSettings() {
  $('showLaunchersToggle').checked = state.settings.show_launchers;
  $('showAppsToggle').checked = state.settings.show_external_apps;
  $('removedCount').textContent = removedLine(state.settings.removed_count);
  openModal('settingsModal');
}

async function saveSettings() {
  let reply;
  try {
    reply = await post('/api/settings', {
      show_launchers: $('showLaunchersToggle').checked,
      show_external_apps: $('showAppsToggle').checked,
    });
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  takeSettings(reply.settings);
  if (Array.isArray(reply.games)) state.games = reply.games;
  closeModal('settingsModal');
  draw();
  toast('Library visibility settings saved.', 'success');
  requestScan();
}

async function restoreRemoved() {
  try {
    await post('/api/restore-removed');
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  state.settings.removed_count = 0;
  $('removedCount').textContent = removedLine(0);
  toast('Removed entries can appear again after this scan.');
  closeModal('settingsModal');
  requestScan();
}

async function giveConsent() {
  try {
    await post('/api/consent', { allow: true });
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  state.consent = true;
  closeModal('consentModal');
  requestScan();
}

// ---- account -------------------------------------------------------------

function showAccount(account) {
  if (!account || typeof account !== 'object') return;
  state.account = account;
  $('accountId').textContent = account.account_id || 'CL-Acc-ID—';
  const username = $('accountUsername');
  if (document.activeElement !== username) username.value = account.username || '';
  let status;
  if (account.registered) {
    status = account.sync_error ? `Cloud sync issue: ${account.sync_error}` : 'Synced with Corvane Library Cloud';
  } else {
    status = account.sync_error ? `Pending sync: ${account.sync_error}` : 'Creating your Corvane Library cloud account…';
  }
  $('accountSyncStatus').textContent = status;
}

function openAccount() {
  showAccount(state.account || {});
  $('accountPassword').value = '';
  openModal('accountModal');
}

async function saveAccount() {
  const username = $('accountUsername').value.trim();
  const password = $('accountPassword').value;
  if (username.length < 3) {
    toast('Username must be at least 3 characters.', 'error');
    return;
  }
  if (password && password.length < 8) {
    toast('Password must be at least 8 characters.', 'error');
    return;
  }
  let reply;
  try {
    reply = await post('/api/account', { username, password });
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  showAccount(reply);
  $('accountPassword').value = '';
  toast('Corvane Library account updated.', 'success');
}

async function syncAccount() {
  try {
    showAccount(await post('/api/account/sync'));
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  toast('Account and library synced.', 'success');
}

async function simplePost(path, body) {
  try {
    await post(path, body);
  } catch (err) {
    toast(err.message, 'error');
  }
}

function closeDismissable(id) {
  if (id === 'removeModal') state.pendingRemoveId = null;
  closeModal(id);
}

// ---- navigation and events ----------------------------------------------

function chooseNav(button) {
  for (const item of document.querySelectorAll('.nav-item')) {
    const on = item === button;
    item.classList.toggle('active', on);
    item.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  state.mode = button.dataset.mode || 'all';
  state.source = button.dataset.source || null;
  $('libraryTitle').textContent = button.querySelector('.nav-text').textContent;
  if (state.mode === 'recent') $('sortSelect').value = 'recent';
  draw();
}

function chooseScope(button) {
  state.scope = button.dataset.scope;
  for (const item of document.querySelectorAll('[data-scope]')) {
    const on = item === button;
    item.classList.toggle('active', on);
    item.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  draw();
}

function onGridClick(event) {
  const card = event.target.closest('.game-card');
  if (!card) return;
  const id = card.dataset.id;
  const button = event.target.closest('button');
  if (button) {
    if (button.hasAttribute('data-favorite')) toggleFavorite(id);
    else if (button.hasAttribute('data-remove')) askRemove(id);
    else if (button.hasAttribute('data-play')) launch(id);
    else if (button.hasAttribute('data-close')) closeGame(id);
    return;
  }
  selectGame(id);
}

function onGridKey(event) {
  if ((event.key === 'Enter' || event.key === ' ') && event.target.classList.contains('game-card')) {
    event.preventDefault();
    selectGame(event.target.dataset.id);
  }
}

function onKey(event) {
  if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'k') {
    event.preventDefault();
    if (anyModalOpen()) return;
    const search = $('searchInput');
    search.focus();
    search.select();
    return;
  }
  if (event.key === 'Escape') {
    for (const id of ['removeModal', 'accountModal', 'settingsModal']) {
      if (isOpen(id)) closeDismissable(id);
    }
    return;
  }
  if (event.key === 'Tab') trapFocus(event);
}

function bind() {
  for (const button of document.querySelectorAll('.nav-item')) button.addEventListener('click', () => chooseNav(button));
  for (const button of document.querySelectorAll('[data-scope]')) button.addEventListener('click', () => chooseScope(button));
  $('searchInput').addEventListener('input', draw);
  $('sortSelect').addEventListener('change', (event) => {
    state.sort = event.target.value;
    draw();
  });

  const grid = $('gameGrid');
  grid.addEventListener('click', onGridClick);
  grid.addEventListener('keydown', onGridKey);
  watchBanners(grid);

  for (const id of ['scanBtn', 'rescanSide', 'emptyScanBtn']) $(id).addEventListener('click', requestScan);
  $('allowConsent').addEventListener('click', giveConsent);
  $('denyConsent').addEventListener('click', () => closeModal('consentModal'));

  $('heroPlay').addEventListener('click', () => state.selectedId && launch(state.selectedId));
  $('heroClose').addEventListener('click', () => state.selectedId && closeGame(state.selectedId));
  $('heroFavorite').addEventListener('click', () => state.selectedId && toggleFavorite(state.selectedId));
  $('heroFolder').addEventListener('click', openFolder);
  $('heroRemove').addEventListener('click', () => state.selectedId && askRemove(state.selectedId));

  $('removeConfirm').addEventListener('click', confirmRemove);
  $('removeCancel').addEventListener('click', () => closeDismissable('removeModal'));

  $('settingsBtn').addEventListener('click', openSettings);
  $('settingsSave').addEventListener('click', saveSettings);
  $('restoreRemovedBtn').addEventListener('click', restoreRemoved);
  for (const id of ['settingsCancel', 'settingsClose']) $(id).addEventListener('click', () => closeModal('settingsModal'));

  $('accountBtn').addEventListener('click', openAccount);
  $('accountSave').addEventListener('click', saveAccount);
  $('accountSync').addEventListener('click', syncAccount);
  $('accountWebsite').addEventListener('click', () => simplePost('/api/account/open'));
  for (const id of ['accountCancel', 'accountClose']) $(id).addEventListener('click', () => closeModal('accountModal'));

  $('discordBtn').addEventListener('click', () => simplePost('/api/open-url', { url: DISCORD_URL }));
  $('installUpdateBtn').addEventListener('click', installUpdate);

  for (const id of ['settingsModal', 'accountModal', 'removeModal']) {
    $(id).addEventListener('click', (event) => {
      if (event.target === event.currentTarget) closeDismissable(id);
    });
  }
  document.addEventListener('keydown', onKey);
}

// ---- start ---------------------------------------------------------------

function heartbeat() {
  post('/api/heartbeat').catch(() => {});
}

async function start() {
  bind();
  heartbeat();
  setInterval(heartbeat, HEARTBEAT_MS);

  let data;
  try {
    data = await request('/api/bootstrap');
  } catch (err) {
    toast(`Unable to start Corvane Library: ${err.message}`, 'error');
    return;
  }
  performance.mark('corvane:bootstrap-answer');
  state.games = Array.isArray(data.games) ? data.games : [];
  state.consent = !!data.consent;
  takeSettings(data.settings);
  if (typeof data.version === 'string' && data.version) state.currentVersion = data.version;
  $('sidebarVersion').textContent = state.currentVersion;
  if (data.account) showAccount(data.account);
  showUpdate(data.update);
  draw();
  if (state.settings.last_scan) showScannerLine(data.scan || {});
  performance.mark('corvane:first-draw');
  scheduleUpdateCheck();
  if (!state.consent) openModal('consentModal');
  if (data.scan && data.scan.scanning) startStatusPolling();
  if (state.games.some((g) => runtimeOf(g) !== 'idle')) startRuntimePolling();
}

start();
