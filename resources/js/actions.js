// What the user's buttons do to the library: scans and consent, launching and
// closing, favourites, the installation folder, removal and the visibility
// settings. Each goes through `act`, which shows a failure in an error toast.
import { act } from './api.js';
import { closeModal, openModal, toast } from './dialogs.js';
import { runtimeOf } from './library.js';
import { openPlayHistory } from './playtime.js';
import { startRuntimePolling, startStatusPolling } from './polling.js';

const $ = (id) => document.getElementById(id);

export async function requestScan(page) {
  if (!page.state.consent) {
    openModal('consentModal');
    return;
  }
  if (!(await act('/api/scan'))) return;
  $('scanPanel').classList.remove('hidden');
  startStatusPolling(page);
}

export async function giveConsent(page) {
  if (!(await act('/api/consent', { allow: true }))) return;
  page.state.consent = true;
  closeModal('consentModal');
  requestScan(page);
}

export async function launch(page, id) {
  const game = page.findGame(id);
  if (!game) return;
  if (game.installed && runtimeOf(game) !== 'idle') return;
  if (game.installed) {
    game.launch_state = 'launching';
    game.can_close = false;
    page.draw();
  }
  const reply = await act('/api/launch', { id });
  if (!reply) {
    game.launch_state = 'idle';
    game.can_close = false;
    page.draw();
    return;
  }
  if (reply.installing) {
    toast(`Opening ${game.source || 'launcher'} to install ${game.name}…`);
    page.refreshHero();
    return;
  }
  game.last_played = Math.floor(Date.now() / 1000);
  startRuntimePolling(page);
  if (page.state.mode === 'recent' || page.state.sort === 'recent') page.draw();
  else page.refreshHero();
  toast(`Launching ${game.name}…`);
}

export async function closeGame(page, id) {
  const game = page.findGame(id);
  if (!game) return;
  if (!(await act('/api/close', { id }))) {
    startRuntimePolling(page);
    return;
  }
  game.launch_state = 'idle';
  game.can_close = false;
  page.draw();
  toast(`${game.name} closed.`, 'success');
}

export async function toggleFavorite(page, id) {
  const game = page.findGame(id);
  if (!game) return;
  const favorite = !game.favorite;
  if (!(await act('/api/favorite', { id, favorite }))) return;
  game.favorite = favorite;
  page.draw();
  toast(favorite ? 'Added to Favorites.' : 'Removed from Favorites.', 'success');
}

export async function openFolder(page) {
  const game = page.findGame(page.state.selectedId);
  if (!game) return;
  if (!game.installed) {
    toast('This title is not installed yet.');
    return;
  }
  await act('/api/open-folder', { id: game.id });
}

export function askRemove(page, id) {
  const game = page.findGame(id);
  if (!game) return;
  page.state.pendingRemoveId = id;
  $('removeGameName').textContent = game.name || 'this game';
  openModal('removeModal');
}

export function cancelRemove(page) {
  page.state.pendingRemoveId = null;
  closeModal('removeModal');
}

async function confirmRemove(page) {
  const { state } = page;
  const id = state.pendingRemoveId;
  if (!id) return;
  const game = page.findGame(id);
  const reply = await act('/api/remove', { id });
  if (!reply) return;
  page.replaceGames(state.games.filter((g) => g.id !== id));
  if (state.selectedId === id) state.selectedId = null;
  state.settings.removed_count += 1;
  state.pendingRemoveId = null;
  closeModal('removeModal');
  page.draw();
  toast(`${reply.name || (game && game.name) || 'Entry'} removed from Corvane Library.`, 'success');
}

const removedLine = (count) => `${count} removed ${count === 1 ? 'entry' : 'entries'}`;

function openSettings(page) {
  const { settings } = page.state;
  $('showLaunchersToggle').checked = settings.show_launchers;
  $('showAppsToggle').checked = settings.show_external_apps;
  $('removedCount').textContent = removedLine(settings.removed_count);
  openModal('settingsModal');
}

async function saveSettings(page) {
  const reply = await act('/api/settings', {
    show_launchers: $('showLaunchersToggle').checked,
    show_external_apps: $('showAppsToggle').checked,
  });
  if (!reply) return;
  page.takeSettings(reply.settings);
  if (Array.isArray(reply.games)) page.replaceGames(reply.games);
  closeModal('settingsModal');
  page.draw();
  toast('Library visibility settings saved.', 'success');
  requestScan(page);
}

async function restoreRemoved(page) {
  if (!(await act('/api/restore-removed'))) return;
  page.state.settings.removed_count = 0;
  $('removedCount').textContent = removedLine(0);
  toast('Removed entries can appear again after this scan.');
  closeModal('settingsModal');
  requestScan(page);
}

// Forgets that the web had nothing for the entry (or every entry) and has a
// scan ask again; without approval to scan the consent dialog comes first.
async function askForPictures(page, path, body, what) {
  const reply = await act(path, body);
  if (!reply) return;
  if (reply.started) {
    $('scanPanel').classList.remove('hidden');
    startStatusPolling(page);
    toast(`Looking for pictures of ${what} again…`);
  } else if (!page.state.consent) {
    openModal('consentModal');
  } else {
    toast(`Pictures of ${what} will be looked for at the next scan.`);
  }
}

export function findPictures(page, id) {
  const game = page.findGame(id);
  return askForPictures(page, '/api/find-pictures', { id }, game ? game.name : 'this entry');
}

export function findAllPictures(page) {
  return askForPictures(page, '/api/find-pictures-all', undefined, 'the library');
}

export function bindActions(page) {
  for (const id of ['scanBtn', 'rescanSide', 'emptyScanBtn']) $(id).addEventListener('click', () => requestScan(page));
  $('allowConsent').addEventListener('click', () => giveConsent(page));
  $('denyConsent').addEventListener('click', () => closeModal('consentModal'));

  const selected = (fn) => () => page.state.selectedId && fn(page, page.state.selectedId);
  $('heroPlay').addEventListener('click', selected(launch));
  $('heroClose').addEventListener('click', selected(closeGame));
  $('heroFavorite').addEventListener('click', selected(toggleFavorite));
  $('heroFolder').addEventListener('click', () => openFolder(page));
  $('heroRemove').addEventListener('click', selected(askRemove));
  $('heroHistory').addEventListener('click', selected(openPlayHistory));
  for (const id of ['historyClose', 'historyDone']) $(id).addEventListener('click', () => closeModal('historyModal'));
  $('heroFindPictures').addEventListener('click', selected(findPictures));
  $('findPicturesBtn').addEventListener('click', () => findAllPictures(page));

  $('removeConfirm').addEventListener('click', () => confirmRemove(page));
  $('removeCancel').addEventListener('click', () => cancelRemove(page));

  $('settingsBtn').addEventListener('click', () => openSettings(page));
  $('settingsSave').addEventListener('click', () => saveSettings(page));
  $('restoreRemovedBtn').addEventListener('click', () => restoreRemoved(page));
  for (const id of ['settingsCancel', 'settingsClose']) $(id).addEventListener('click', () => closeModal('settingsModal'));
}
