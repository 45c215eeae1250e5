// The launcher's page. It holds no state of its own between loads: everything
// comes from the local API, and background work (scans, launches, updates) is
// learned about only by polling. This module keeps the page's state, draws it
// and starts the rest.
import { request } from './api.js';
import { bindAccount, showAccount } from './account.js';
import { bindActions } from './actions.js';
import { bindEntries } from './entries.js';
import { forgetBannerLooks } from './cards.js';
import { openModal, toast } from './dialogs.js';
import { createGrid } from './grid.js';
import { showHero } from './hero.js';
import { continueGames, drawContinueRow } from './playtime.js';
import { countEntries, mayShow, runtimeOf, shownEntries } from './library.js';
import { bindNavigation } from './navigation.js';
import { startHeartbeat, startRuntimePolling, startStatusPolling } from './polling.js';
import { showScannerLine } from './scan.js';
import { keepThisSystemOnly } from './system.js';
import { bindUpdate, scheduleUpdateCheck, showUpdate } from './update.js';

const SCOPE_LABELS = { owned: 'owned', ready: 'ready to play' };
const $ = (id) => document.getElementById(id);

// Only this system's launchers and texts stay in the page; the source buttons
// left name the launchers, and "other" counts every other source.
keepThisSystemOnly();
const sourceButtons = [...document.querySelectorAll('.nav-item[data-source]')];
const LAUNCHERS = new Set(sourceButtons.map((b) => b.dataset.source).filter((s) => s !== 'other'));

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

const grid = createGrid($('gameGrid'), $('main'));

const findGame = (id) => state.games.find((g) => g.id === id) || null;

// Texts change only when they differ, so that a draw that changes nothing
// leaves the document alone.
function putText(el, text) {
  const value = String(text);
  if (el.textContent !== value) el.textContent = value;
}
const setText = (id, text) => putText($(id), text);

function updateCounts(showable) {
  const counts = countEntries(showable, LAUNCHERS);
  setText('allCount', counts.all);
  setText('favoriteCount', counts.favorite);
  setText('recentCount', counts.recent);
  setText('ownedCount', counts.owned);
  setText('readyCount', counts.ready);
  for (const button of sourceButtons) {
    const { source } = button.dataset;
    putText(button.querySelector('.nav-count'), source === 'other' ? counts.other : counts.sources[source]);
  }
}

// Filters, sorts and draws: the counts, the results line, the grid (only the
// cards in view, and of those only the ones whose content changed) and the
// hero.
function draw() {
  const showable = state.games.filter((g) => mayShow(g, state.settings));
  updateCounts(showable);
  state.filtered = shownEntries(showable, { ...state, search: $('searchInput').value, launchers: LAUNCHERS }, state.games);

  const n = state.filtered.length;
  setText('resultsCount', `${n} ${n === 1 ? 'entry' : 'entries'} shown • ${SCOPE_LABELS[state.scope] || 'library'}`);

  const libraryEmpty = showable.length === 0;
  $('emptyState').classList.toggle('hidden', !libraryEmpty);
  $('noResultsState').classList.toggle('hidden', libraryEmpty || n > 0);
  $('gameGrid').classList.toggle('hidden', libraryEmpty || n === 0);
  $('hero').classList.toggle('hidden', libraryEmpty || n === 0);

  if (!state.filtered.some((g) => g.id === state.selectedId)) state.selectedId = n > 0 ? state.filtered[0].id : null;
  grid.show(state.filtered, state.selectedId);
  // Only over the whole library: a search or a filter asks for something else.
  drawContinueRow(continueGames(showable), state.mode !== 'all' || !!$('searchInput').value.trim());
  refreshHero();
}

function selectGame(id) {
  if (state.selectedId === id) return;
  state.selectedId = id;
  grid.select(id);
  refreshHero();
}

function refreshHero() {
  showHero(findGame(state.selectedId));
}

function replaceGames(games) {
  state.games = games;
  forgetBannerLooks();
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

// What the other modules may do to the page.
const page = { state, draw, refreshHero, selectGame, findGame, replaceGames, takeSettings };

async function start() {
  bindNavigation(page);
  bindActions(page);
  bindEntries(page);
  bindAccount(state);
  bindUpdate();
  startHeartbeat();

  let data;
  try {
    data = await request('/api/bootstrap');
  } catch (err) {
    toast(`Unable to start Corvane Library: ${err.message}`, 'error');
    return;
  }
  performance.mark('corvane:bootstrap-answer');
  replaceGames(Array.isArray(data.games) ? data.games : []);
  state.consent = !!data.consent;
  takeSettings(data.settings);
  if (typeof data.version === 'string' && data.version) state.currentVersion = data.version;
  $('sidebarVersion').textContent = state.currentVersion;
  if (data.account) showAccount(state, data.account);
  showUpdate(state, data.update);
  draw();
  if (state.settings.last_scan) showScannerLine(state, data.scan || {});
  performance.mark('corvane:first-draw');
  scheduleUpdateCheck(state);
  if (!state.consent) openModal('consentModal');
  if (data.scan && data.scan.scanning) startStatusPolling(page);
  if (state.games.some((g) => runtimeOf(g) !== 'idle')) startRuntimePolling(page);
}

start();
