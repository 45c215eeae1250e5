// Getting around the page: the sidebar's modes and sources, the scope
// toggle, search and sort, the grid's cards, and the page's keys (Ctrl+K,
// Escape, Tab inside an open dialog).
import { act } from './api.js';
import { askRemove, cancelRemove, closeGame, findPictures, launch, toggleFavorite } from './actions.js';
import { openEditEntry } from './entries.js';
import { anyModalOpen, closeModal, isOpen, trapFocus } from './dialogs.js';

const $ = (id) => document.getElementById(id);
// The launcher accepts only this exact community address (and its own
// configured one); the plain-HTTP form is the one it always knows.
const DISCORD_URL = 'http://discord.corvanedevelopment.com/';

function markOnly(buttons, chosen) {
  for (const item of buttons) {
    const on = item === chosen;
    item.classList.toggle('active', on);
    item.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

function chooseNav(page, button) {
  const { state } = page;
  markOnly(document.querySelectorAll('.nav-item'), button);
  state.mode = button.dataset.mode || 'all';
  state.source = button.dataset.source || null;
  $('libraryTitle').textContent = button.querySelector('.nav-text').textContent;
  if (state.mode === 'recent') $('sortSelect').value = 'recent';
  page.draw();
}

function chooseScope(page, button) {
  page.state.scope = button.dataset.scope;
  markOnly(document.querySelectorAll('[data-scope]'), button);
  page.draw();
}

function onGridClick(page, event) {
  const card = event.target.closest('.game-card');
  if (!card) return;
  const id = card.dataset.id;
  const button = event.target.closest('button');
  if (button) {
    if (button.hasAttribute('data-favorite')) toggleFavorite(page, id);
    else if (button.hasAttribute('data-remove')) askRemove(page, id);
    else if (button.hasAttribute('data-edit')) openEditEntry(page, id);
    else if (button.hasAttribute('data-find-pictures')) findPictures(page, id);
    else if (button.hasAttribute('data-play')) launch(page, id);
    else if (button.hasAttribute('data-close')) closeGame(page, id);
    return;
  }
  page.selectGame(id);
}

function onGridKey(page, event) {
  if ((event.key === 'Enter' || event.key === ' ') && event.target.classList.contains('game-card')) {
    event.preventDefault();
    page.selectGame(event.target.dataset.id);
  }
}

function closeDismissable(page, id) {
  if (id === 'removeModal') cancelRemove(page);
  else closeModal(id);
}

function onKey(page, event) {
  if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'k') {
    event.preventDefault();
    if (anyModalOpen()) return;
    const search = $('searchInput');
    search.focus();
    search.select();
    return;
  }
  if (event.key === 'Escape') {
    // The folder browser sits over the entry dialog: Escape closes it alone.
    if (isOpen('browseModal')) {
      closeModal('browseModal');
      return;
    }
    for (const id of ['historyModal', 'removeModal', 'accountModal', 'settingsModal', 'entryModal']) {
      if (isOpen(id)) closeDismissable(page, id);
    }
    return;
  }
  if (event.key === 'Tab') trapFocus(event);
}

export function bindNavigation(page) {
  for (const button of document.querySelectorAll('.nav-item')) button.addEventListener('click', () => chooseNav(page, button));
  for (const button of document.querySelectorAll('[data-scope]')) button.addEventListener('click', () => chooseScope(page, button));
  $('searchInput').addEventListener('input', () => page.draw());
  $('sortSelect').addEventListener('change', (event) => {
    page.state.sort = event.target.value;
    page.draw();
  });

  // A game of the "Continue playing" row is selected: the hero above shows
  // it with its play button.
  $('continueList').addEventListener('click', (event) => {
    const item = event.target.closest('[data-continue]');
    if (!item) return;
    page.selectGame(item.dataset.continue);
    $('hero').scrollIntoView({ block: 'nearest' });
  });

  const grid = $('gameGrid');
  grid.addEventListener('click', (event) => onGridClick(page, event));
  grid.addEventListener('keydown', (event) => onGridKey(page, event));

  $('discordBtn').addEventListener('click', () => act('/api/open-url', { url: DISCORD_URL }));
  for (const id of ['settingsModal', 'accountModal', 'removeModal', 'historyModal']) {
    $(id).addEventListener('click', (event) => {
      if (event.target === event.currentTarget) closeDismissable(page, id);
    });
  }
  document.addEventListener('keydown', (event) => onKey(page, event));
}
