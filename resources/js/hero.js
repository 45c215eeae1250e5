// The hero: the selected entry large, with its banner, logo, details and
// controls.
import { assetURL, pictureStep } from './api.js';
import { REFERENCE_COVER_RATIO, sizeText, studioOf, studioTitle } from './cards.js';
import { formatLastPlayed, formatPlayTime } from './format.js';
import { kindOf, runtimeOf } from './library.js';

const $ = (id) => document.getElementById(id);

// The widest the hero draws a logo (.hero-logo img in css/hero.css).
const LOGO_WIDTH = 180;

let heroBannerFor = null;
let heroLogoFor = null;

// The backdrop covers the hero: a wide banner is drawn at the hero's width,
// or wider where the hero is narrower than 16:9. A hero not laid out (hidden)
// asks for the stored picture rather than a guess.
function backdropStep(hero) {
  const width = Math.max(hero.clientWidth, (hero.clientHeight * 16) / 9);
  return width > 0 ? pictureStep(width) : null;
}

function setHeroBackdrop(game) {
  const key = game && game.has_banner ? game.id : null;
  if (key === heroBannerFor) return;
  heroBannerFor = key;
  const hero = $('hero');
  const backdrop = $('heroBackdrop');
  hero.classList.remove('reference-cover');
  if (!key) {
    backdrop.style.backgroundImage = '';
    hero.classList.add('no-image');
    return;
  }
  const url = assetURL(key, 'banner', backdropStep(hero));
  backdrop.style.backgroundImage = `url("${url}")`;
  hero.classList.remove('no-image');
  const probe = new Image();
  probe.onload = () => {
    if (heroBannerFor === key && probe.naturalWidth < REFERENCE_COVER_RATIO * probe.naturalHeight) hero.classList.add('reference-cover');
  };
  probe.onerror = () => {
    if (heroBannerFor !== key) return;
    backdrop.style.backgroundImage = '';
    hero.classList.add('no-image');
  };
  probe.src = url;
}

function setHeroLogo(game) {
  const key = game && game.has_logo ? game.id : null;
  if (key === heroLogoFor) return;
  heroLogoFor = key;
  const box = $('heroLogo');
  box.replaceChildren();
  box.classList.add('hidden');
  if (!key) return;
  const img = document.createElement('img');
  img.alt = '';
  img.addEventListener('error', () => box.classList.add('hidden'));
  img.src = assetURL(key, 'logo', pictureStep(LOGO_WIDTH));
  box.appendChild(img);
  box.classList.remove('hidden');
}

export function showHero(game) {
  setHeroBackdrop(game);
  setHeroLogo(game);
  if (!game) return;
  const kind = kindOf(game);
  $('heroName').textContent = game.name || '';
  const studio = $('heroPublisher');
  studio.textContent = studioOf(game);
  studio.title = studioTitle(game);
  $('heroSource').textContent = kind === 'game' ? game.source || 'Detected Game' : kind === 'launcher' ? 'Launcher' : 'External App';

  $('heroSize').textContent = sizeText(game);
  const location = $('heroLocation');
  location.textContent = game.install_location || (game.installed ? 'Installed' : 'Not installed');
  location.title = game.install_location || '';
  $('heroLauncher').textContent = game.source || 'Direct';
  $('heroLastPlayed').textContent = formatLastPlayed(game.last_played);
  $('heroPlayTime').textContent = formatPlayTime(game.play_time);

  const folder = $('heroFolder');
  folder.disabled = !game.installed;
  const folderTip = game.installed ? 'Open installation folder' : 'Not installed';
  folder.title = folderTip;
  folder.setAttribute('aria-label', folderTip);

  const fav = $('heroFavorite');
  const favTip = game.favorite ? 'Remove favorite' : 'Favorite';
  fav.textContent = game.favorite ? '★' : '☆';
  fav.title = favTip;
  fav.setAttribute('aria-label', favTip);
  fav.classList.toggle('active', !!game.favorite);

  const play = $('heroPlay');
  const close = $('heroClose');
  const runtime = game.installed ? runtimeOf(game) : 'install';
  play.classList.remove('launching', 'running', 'install');
  close.classList.add('hidden');
  close.disabled = false;
  let glyph = '▶';
  let label = 'PLAY';
  play.disabled = false;
  if (runtime === 'install') {
    glyph = '↓';
    label = 'INSTALL';
    play.classList.add('install');
  } else if (runtime === 'launching') {
    glyph = '';
    label = 'LAUNCHING';
    play.disabled = true;
    play.classList.add('launching');
  } else if (runtime === 'running') {
    glyph = '';
    label = 'RUNNING';
    play.disabled = true;
    play.classList.add('running');
    close.classList.remove('hidden');
    close.disabled = !game.can_close;
  }
  play.querySelector('.play-glyph').textContent = glyph;
  play.querySelector('.play-label').textContent = label;
}
