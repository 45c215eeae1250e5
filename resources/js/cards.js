// The game grid: one card per shown entry, built as markup in one string.
import { assetURL } from './api.js';
import { escapeHTML, formatSize } from './format.js';
import { kindOf, runtimeOf } from './library.js';

// Banners narrower than this (width / height) are covers, not wide art:
// cropping them to 16:9 would cut the title away.
export const REFERENCE_COVER_RATIO = 1.45;

export const studioOf = (game) => game.developer || 'Unknown Studio';
export const studioTitle = (game) => (game.publisher ? `Publisher: ${game.publisher}` : '');
export const sizeText = (game) => (game.installed ? formatSize(game.size_bytes) : 'Not installed');

function runControlHTML(game) {
  const name = escapeHTML(game.name);
  if (!game.installed) {
    return `<button type="button" class="run-btn run-install" data-play title="Install ${name}" aria-label="Install ${name}">↓</button>`;
  }
  switch (runtimeOf(game)) {
    case 'launching':
      return `<button type="button" class="run-btn launching" data-play disabled title="Launching ${name}" aria-label="Launching ${name}">…</button>`;
    case 'running':
      return `<button type="button" class="run-state running" disabled title="${name} is running">RUNNING</button>` +
        `<button type="button" class="run-btn run-close" data-close title="Close ${name}" aria-label="Close ${name}">×</button>`;
    default:
      return `<button type="button" class="run-btn" data-play title="Launch ${name}" aria-label="Launch ${name}">▶</button>`;
  }
}

function badgeText(game) {
  const kind = kindOf(game);
  if (kind === 'game') return game.source || 'PC';
  return kind === 'launcher' ? 'Launcher' : 'App';
}

function cardHTML(game, selectedId) {
  const name = escapeHTML(game.name);
  const art = game.has_banner
    ? `<img data-art src="${escapeHTML(assetURL(game.id, 'banner'))}" loading="lazy" decoding="async" alt="${name} banner">`
    : '<div class="art-placeholder">Banner unavailable</div>';
  const favTitle = game.favorite ? 'Remove favorite' : 'Favorite';
  const studioTip = studioTitle(game);
  return `<article class="game-card${game.id === selectedId ? ' selected' : ''}" data-id="${escapeHTML(game.id)}" tabindex="0" aria-label="${name}">` +
    `<div class="card-art">${art}<span class="source-badge">${escapeHTML(badgeText(game))}</span>` +
    `<button type="button" class="card-fav${game.favorite ? ' active' : ''}" data-favorite title="${favTitle}" aria-label="${favTitle}" aria-pressed="${game.favorite ? 'true' : 'false'}">${game.favorite ? '★' : '☆'}</button></div>` +
    `<div class="card-body"><h3 class="card-name" title="${name}">${name}</h3>` +
    `<p class="card-studio"${studioTip ? ` title="${escapeHTML(studioTip)}"` : ''}>${escapeHTML(studioOf(game))}</p>` +
    `<div class="card-foot"><span class="card-size">${escapeHTML(sizeText(game))}</span><div class="card-actions">` +
    `<button type="button" class="card-remove" data-remove title="Remove from Library" aria-label="Remove from Library">⌫</button>` +
    `${runControlHTML(game)}</div></div></div></article>`;
}

// The grid is rebuilt whole on every draw, but only the first cards are
// built before the browser paints: they fill the window, and the rest follow
// in slices between frames. A newer fill abandons an unfinished one, so
// typing into the search field never waits for a large library.
const FIRST_SLICE = 60;
const LATER_SLICE = 400;
let generation = 0;

export function fillGrid(grid, list, selectedId) {
  const mine = ++generation;
  const build = (from, to) => list.slice(from, to).map((g) => cardHTML(g, selectedId)).join('');
  grid.innerHTML = build(0, FIRST_SLICE);
  let next = FIRST_SLICE;
  const appendSlice = () => {
    if (mine !== generation || next >= list.length) return;
    grid.insertAdjacentHTML('beforeend', build(next, next + LATER_SLICE));
    next += LATER_SLICE;
    setTimeout(appendSlice, 0);
  };
  if (list.length > FIRST_SLICE) requestAnimationFrame(() => setTimeout(appendSlice, 0));
}

export function markSelected(grid, id) {
  grid.querySelector('.game-card.selected')?.classList.remove('selected');
  for (const card of grid.children) {
    if (card.dataset.id === id) card.classList.add('selected');
  }
}

// load and error do not bubble; the grid listens in the capture phase, so
// that one listener serves every card however often the grid is rebuilt.
export function watchBanners(grid) {
  grid.addEventListener('load', (event) => {
    const img = event.target;
    if (!(img instanceof HTMLImageElement) || !img.hasAttribute('data-art')) return;
    if (img.naturalWidth < REFERENCE_COVER_RATIO * img.naturalHeight) img.classList.add('reference-cover');
  }, true);
  grid.addEventListener('error', (event) => {
    const img = event.target;
    if (!(img instanceof HTMLImageElement) || !img.hasAttribute('data-art')) return;
    const placeholder = document.createElement('div');
    placeholder.className = 'art-placeholder';
    placeholder.textContent = 'Banner unavailable';
    img.replaceWith(placeholder);
  }, true);
}
