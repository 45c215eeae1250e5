// The game cards: their markup, and what their banners turned out to be.
import { assetURL } from './api.js';
import { escapeHTML, formatLastPlayed, formatPlayTime, formatSize } from './format.js';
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

// Banners that failed to load or turned out to be covers, by entry id: a
// card drawn again (scrolled back into view, or after a change) shows the
// placeholder or the contained cover at once, without a second try or a
// visible jump. Forgotten when a new library arrives, which may bring new
// artwork.
const failedBanners = new Set();
const coverBanners = new Set();

export function forgetBannerLooks() {
  failedBanners.clear();
  coverBanners.clear();
}

// The step of the width at which the grid draws its banners (js/grid.js
// measures it); null until measured, and then the stored picture is asked for.
let bannerStep = null;
export function setBannerStep(step) {
  bannerStep = step;
}

// The size, and the play time when the game has been played.
function footDetailsHTML(game) {
  const size = escapeHTML(sizeText(game));
  if (!(Number(game.play_time) > 0)) return `<span class="card-size">${size}</span>`;
  const tip = escapeHTML(`Played ${formatPlayTime(game.play_time)}, last ${formatLastPlayed(game.last_played)}`);
  return `<span class="card-size" title="${tip}">${size} • <span class="card-played">${escapeHTML(formatPlayTime(game.play_time))}</span></span>`;
}

// The card's markup. The selected mark is not part of it: selecting another
// entry changes two classes, not two cards.
export function cardHTML(game) {
  const name = escapeHTML(game.name);
  let art = '<div class="art-placeholder">Banner unavailable</div>';
  if (game.has_banner && !failedBanners.has(game.id)) {
    const cover = coverBanners.has(game.id) ? ' class="reference-cover"' : '';
    art = `<img data-art${cover} src="${escapeHTML(assetURL(game.id, 'banner', bannerStep))}" loading="lazy" decoding="async" alt="${name} banner">`;
  }
  const favTitle = game.favorite ? 'Remove favorite' : 'Favorite';
  const studioTip = studioTitle(game);
  return `<article class="game-card" data-id="${escapeHTML(game.id)}" tabindex="0" aria-label="${name}">` +
    `<div class="card-art">${art}<span class="source-badge">${escapeHTML(badgeText(game))}</span>` +
    `<button type="button" class="card-fav${game.favorite ? ' active' : ''}" data-favorite title="${favTitle}" aria-label="${favTitle}" aria-pressed="${game.favorite ? 'true' : 'false'}">${game.favorite ? '★' : '☆'}</button>` +
    `<button type="button" class="card-fav card-edit" data-edit title="Edit ${name}" aria-label="Edit ${name}">✎</button></div>` +
    `<div class="card-body"><h3 class="card-name" title="${name}">${name}</h3>` +
    `<p class="card-studio"${studioTip ? ` title="${escapeHTML(studioTip)}"` : ''}>${escapeHTML(studioOf(game))}</p>` +
    `<div class="card-foot">${footDetailsHTML(game)}<div class="card-actions">` +
    (game.has_banner ? '' : `<button type="button" class="card-remove card-pictures" data-find-pictures title="Find pictures again" aria-label="Find pictures again">⟳</button>`) +
    `<button type="button" class="card-remove" data-remove title="Remove from Library" aria-label="Remove from Library">⌫</button>` +
    `${runControlHTML(game)}</div></div></div></article>`;
}

// load and error do not bubble; the grid listens in the capture phase, so
// that one listener serves every card however often cards are drawn.
// `changed(card)` hears of a card whose look changed in place.
export function watchBanners(grid, changed) {
  const bannerOf = (event) => {
    const img = event.target;
    return img instanceof HTMLImageElement && img.hasAttribute('data-art') ? img : null;
  };
  grid.addEventListener('load', (event) => {
    const img = bannerOf(event);
    if (!img || img.naturalWidth >= REFERENCE_COVER_RATIO * img.naturalHeight) return;
    const card = img.closest('.game-card');
    img.classList.add('reference-cover');
    coverBanners.add(card.dataset.id);
    changed(card);
  }, true);
  grid.addEventListener('error', (event) => {
    const img = bannerOf(event);
    if (!img) return;
    const card = img.closest('.game-card');
    const placeholder = document.createElement('div');
    placeholder.className = 'art-placeholder';
    placeholder.textContent = 'Banner unavailable';
    img.replaceWith(placeholder);
    failedBanners.add(card.dataset.id);
    changed(card);
  }, true);
}
