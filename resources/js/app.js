'use strict';
// The launcher's page. It holds no state of its own between loads: everything
// comes from the local API, and background work (scans, launches, updates) is
// learned about only by polling.
(() => {
  const PRIMARY_SOURCES = ['Steam', 'Epic Games', 'Battle.net', 'EA', 'Ubisoft', 'Xbox', 'Rockstar Games', 'GOG', 'Riot'];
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
  const SCOPE_LABELS = { owned: 'owned', ready: 'ready to play' };
  // The launcher accepts only this exact community address (and its own
  // configured one); the plain-HTTP form is the one it always knows.
  const DISCORD_URL = 'http://discord.corvanedevelopment.com/';
  const HEARTBEAT_MS = 2000;
  const STATUS_POLL_MS = 600;
  const RUNTIME_POLL_MS = 850;
  const TOAST_MS = 3300;
  // Banners narrower than this (width / height) are covers, not wide art:
  // cropping them to 16:9 would cut the title away.
  const REFERENCE_COVER_RATIO = 1.45;

  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const collator = new Intl.Collator();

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

  // ---- requests ------------------------------------------------------------

  async function request(path, { method = 'GET', body } = {}) {
    const init = { method, headers: { 'X-Corvane-Token': token }, cache: 'no-store' };
    if (body !== undefined) {
      if (typeof body === 'string') {
        init.body = body;
      } else {
        init.headers['Content-Type'] = 'application/json';
        init.body = JSON.stringify(body);
      }
    }
    const res = await fetch(path, init);
    let data = {};
    try {
      const parsed = JSON.parse(await res.text());
      if (parsed && typeof parsed === 'object') data = parsed;
    } catch {
      data = {};
    }
    if (!res.ok) throw new Error(typeof data.error === 'string' && data.error ? data.error : `Request failed (${res.status})`);
    return data;
  }

  const post = (path, body) => request(path, { method: 'POST', body });

  function assetURL(id, kind) {
    return `/api/asset?id=${encodeURIComponent(id)}&kind=${kind}&token=${encodeURIComponent(token)}`;
  }

  // ---- small helpers -------------------------------------------------------

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };
  function escapeHTML(value) {
    return String(value ?? '').replace(/[&<>'"]/g, (c) => ESCAPES[c]);
  }

  const kindOf = (game) => game.kind || 'game';
  const runtimeOf = (game) => String(game.launch_state || 'idle').toLowerCase();
  const isPrimarySource = (source) => PRIMARY_SOURCES.includes(source);
  const findGame = (id) => state.games.find((g) => g.id === id) || null;

  function formatSize(bytes) {
    const n = Number(bytes);
    if (!n || n <= 0) return 'Unknown';
    const units = ['B', 'KB', 'MB', 'GB', 'TB'];
    let value = n;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return `${unit < 2 ? value.toFixed(0) : value.toFixed(1)} ${units[unit]}`;
  }

  function formatLastPlayed(seconds, now = Date.now()) {
    const t = Number(seconds);
    if (!t) return 'Not available';
    const ago = (now - t * 1000) / 1000;
    if (ago < 60) return 'Just now';
    if (ago < 3600) return `${Math.max(1, Math.floor(ago / 60))}m ago`;
    if (ago < 86400) return `${Math.floor(ago / 3600)}h ago`;
    if (ago < 7 * 86400) return `${Math.floor(ago / 86400)}d ago`;
    const date = new Date(t * 1000);
    const options = { month: 'short', day: 'numeric' };
    if (date.getFullYear() !== new Date(now).getFullYear()) options.year = 'numeric';
    return date.toLocaleDateString(undefined, options);
  }

  function studioOf(game) {
    return game.developer || 'Unknown Studio';
  }

  function studioTitle(game) {
    return game.publisher ? `Publisher: ${game.publisher}` : '';
  }

  function sizeText(game) {
    return game.installed ? formatSize(game.size_bytes) : 'Not installed';
  }

  function toast(message, kind = 'info') {
    const el = document.createElement('div');
    el.className = `toast ${kind}`;
    if (kind === 'error') el.setAttribute('role', 'alert');
    el.textContent = message;
    $('toastContainer').appendChild(el);
    setTimeout(() => el.remove(), TOAST_MS);
  }

  // ---- filtering, sorting, counts -----------------------------------------

  function mayShow(game) {
    const kind = kindOf(game);
    return (kind !== 'launcher' || state.settings.show_launchers) && (kind !== 'app' || state.settings.show_external_apps);
  }

  // The searched text of an entry, built once per received entry: a redraw at
  // every keystroke must stay cheap on large libraries.
  const searchTexts = new WeakMap();
  function searchTextOf(game) {
    let text = searchTexts.get(game);
    if (text === undefined) {
      text = [game.name, game.developer || '', game.publisher || '', game.source, game.install_location]
        .map((part) => String(part ?? ''))
        .join(' ')
        .toLowerCase();
      searchTexts.set(game, text);
    }
    return text;
  }

  const byName = (a, b) => collator.compare(String(a.name ?? ''), String(b.name ?? ''));

  function sortEntries(list) {
    if (state.mode === 'recent' || state.sort === 'recent') {
      return list.sort((a, b) => (Number(b.last_played) || 0) - (Number(a.last_played) || 0) || byName(a, b));
    }
    switch (state.sort) {
      case 'size':
        return list.sort((a, b) => (Number(b.size_bytes) || 0) - (Number(a.size_bytes) || 0));
      case 'publisher':
        return list.sort((a, b) => collator.compare(a.developer || a.publisher || '', b.developer || b.publisher || '') || byName(a, b));
      case 'source':
        return list.sort((a, b) => collator.compare(String(a.source ?? ''), String(b.source ?? '')) || byName(a, b));
      default:
        return list.sort(byName);
    }
  }

  function filterEntries(showable) {
    const query = $('searchInput').value.trim().toLowerCase();
    const list = showable.filter((g) => {
      if (state.scope === 'owned' ? !(kindOf(g) === 'game' && g.owned) : !g.installed) return false;
      if (state.mode === 'favorites' && !g.favorite) return false;
      if (state.mode === 'recent' && !Number(g.last_played)) return false;
      if (state.source === 'other' ? isPrimarySource(g.source) : state.source && g.source !== state.source) return false;
      return !query || searchTextOf(g).includes(query);
    });
    return sortEntries(list);
  }

  function updateCounts(showable) {
    const counts = { all: 0, favorite: 0, recent: 0, owned: 0, ready: 0, other: 0 };
    const perSource = Object.fromEntries(PRIMARY_SOURCES.map((s) => [s, 0]));
    for (const g of showable) {
      counts.all += 1;
      if (g.favorite) counts.favorite += 1;
      if (Number(g.last_played)) counts.recent += 1;
      if (kindOf(g) === 'game' && g.owned) counts.owned += 1;
      if (g.installed) counts.ready += 1;
      if (isPrimarySource(g.source)) perSource[g.source] += 1;
      else counts.other += 1;
    }
    $('allCount').textContent = counts.all;
    $('favoriteCount').textContent = counts.favorite;
    $('recentCount').textContent = counts.recent;
    $('ownedCount').textContent = counts.owned;
    $('readyCount').textContent = counts.ready;
    $('otherCount').textContent = counts.other;
    for (const source of PRIMARY_SOURCES) $(SOURCE_COUNT_IDS[source]).textContent = perSource[source];
  }

  // ---- drawing -------------------------------------------------------------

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

  function cardHTML(game) {
    const id = escapeHTML(game.id);
    const name = escapeHTML(game.name);
    const art = game.has_banner
      ? `<img data-art src="${escapeHTML(assetURL(game.id, 'banner'))}" loading="lazy" decoding="async" alt="${name} banner">`
      : '<div class="art-placeholder">Banner unavailable</div>';
    const favTitle = game.favorite ? 'Remove favorite' : 'Favorite';
    const studioTip = studioTitle(game);
    return `<article class="game-card${game.id === state.selectedId ? ' selected' : ''}" data-id="${id}" tabindex="0" aria-label="${name}">` +
      `<div class="card-art">${art}<span class="source-badge">${escapeHTML(badgeText(game))}</span>` +
      `<button type="button" class="card-fav${game.favorite ? ' active' : ''}" data-favorite title="${favTitle}" aria-label="${favTitle}" aria-pressed="${game.favorite ? 'true' : 'false'}">${game.favorite ? '★' : '☆'}</button></div>` +
      `<div class="card-body"><h3 class="card-name" title="${name}">${name}</h3>` +
      `<p class="card-studio"${studioTip ? ` title="${escapeHTML(studioTip)}"` : ''}>${escapeHTML(studioOf(game))}</p>` +
      `<div class="card-foot"><span class="card-size">${escapeHTML(sizeText(game))}</span><div class="card-actions">` +
      `<button type="button" class="card-remove" data-remove title="Remove from Library" aria-label="Remove from Library">⌫</button>` +
      `${runControlHTML(game)}</div></div></div></article>`;
  }

  function draw() {
    const showable = state.games.filter(mayShow);
    updateCounts(showable);
    state.filtered = filterEntries(showable);

    const n = state.filtered.length;
    $('resultsCount').textContent = `${n} ${n === 1 ? 'entry' : 'entries'} shown • ${SCOPE_LABELS[state.scope] || 'library'}`;

    const libraryEmpty = showable.length === 0;
    $('emptyState').classList.toggle('hidden', !libraryEmpty);
    $('noResultsState').classList.toggle('hidden', libraryEmpty || n > 0);
    $('gameGrid').classList.toggle('hidden', libraryEmpty || n === 0);
    $('hero').classList.toggle('hidden', libraryEmpty || n === 0);

    if (!state.filtered.some((g) => g.id === state.selectedId)) state.selectedId = n > 0 ? state.filtered[0].id : null;
    fillGrid(state.filtered);
    refreshHero();
  }

  // The grid is rebuilt whole on every draw, but only the first cards are
  // built before the browser paints: they fill the window, and the rest follow
  // in slices between frames. A newer draw abandons an unfinished one, so
  // typing into the search field never waits for a large library.
  const FIRST_SLICE = 60;
  const LATER_SLICE = 400;
  let gridGeneration = 0;

  function fillGrid(list) {
    const grid = $('gameGrid');
    const generation = ++gridGeneration;
    grid.innerHTML = list.slice(0, FIRST_SLICE).map(cardHTML).join('');
    let next = FIRST_SLICE;
    const appendSlice = () => {
      if (generation !== gridGeneration || next >= list.length) return;
      grid.insertAdjacentHTML('beforeend', list.slice(next, next + LATER_SLICE).map(cardHTML).join(''));
      next += LATER_SLICE;
      setTimeout(appendSlice, 0);
    };
    if (list.length > FIRST_SLICE) requestAnimationFrame(() => setTimeout(appendSlice, 0));
  }

  function selectGame(id) {
    if (state.selectedId === id) return;
    const grid = $('gameGrid');
    grid.querySelector('.game-card.selected')?.classList.remove('selected');
    state.selectedId = id;
    for (const card of grid.children) {
      if (card.dataset.id === id) card.classList.add('selected');
    }
    refreshHero();
  }

  let heroBannerFor = null;
  let heroLogoFor = null;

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
    const url = assetURL(key, 'banner');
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
    img.src = assetURL(key, 'logo');
    box.appendChild(img);
    box.classList.remove('hidden');
  }

  function refreshHero() {
    const game = findGame(state.selectedId);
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

  function showScannerLine(scan) {
    $('sidebarScanText').textContent = scan.scanning
      ? `${Number(scan.percent) || 0}% • ${scan.phase || ''}`
      : `${state.games.length} entries detected.`;
  }

  function takeSettings(settings) {
    if (!settings || typeof settings !== 'object') return false;
    const next = {
      show_launchers: !!settings.show_launchers,
      show_external_apps: !!settings.show_external_apps,
      removed_count: Number(settings.removed_count) || 0,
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

  // ---- dialogs -------------------------------------------------------------

  const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';
  const openStack = [];

  function openModal(id) {
    const overlay = $(id);
    if (!overlay.classList.contains('hidden')) return;
    openStack.push({ id, returnFocus: document.activeElement });
    overlay.classList.remove('hidden');
    $('app').inert = true;
    const first = overlay.querySelector('.modal-actions .btn-primary, .modal-actions .btn-danger') || overlay.querySelector(FOCUSABLE);
    first?.focus();
  }

  function closeModal(id) {
    const overlay = $(id);
    if (overlay.classList.contains('hidden')) return;
    overlay.classList.add('hidden');
    const index = openStack.findIndex((entry) => entry.id === id);
    const [entry] = index >= 0 ? openStack.splice(index, 1) : [null];
    if (openStack.length === 0) $('app').inert = false;
    if (entry && entry.returnFocus && document.contains(entry.returnFocus)) entry.returnFocus.focus();
  }

  function topModal() {
    return openStack.length ? $(openStack[openStack.length - 1].id) : null;
  }

  function closeDismissable(id) {
    if (id === 'removeModal') state.pendingRemoveId = null;
    closeModal(id);
  }

  // Keeps Tab and Shift+Tab inside the open dialog.
  function trapFocus(event) {
    const overlay = topModal();
    if (!overlay) return;
    const items = [...overlay.querySelectorAll(FOCUSABLE)].filter((el) => el.offsetParent !== null);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (!overlay.contains(document.activeElement)) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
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

  // load and error do not bubble; the grid listens in the capture phase so
  // that one listener serves every card however often the grid is rebuilt.
  function onArtLoad(event) {
    const img = event.target;
    if (!(img instanceof HTMLImageElement) || !img.hasAttribute('data-art')) return;
    if (img.naturalWidth < REFERENCE_COVER_RATIO * img.naturalHeight) img.classList.add('reference-cover');
  }

  function onArtError(event) {
    const img = event.target;
    if (!(img instanceof HTMLImageElement) || !img.hasAttribute('data-art')) return;
    const placeholder = document.createElement('div');
    placeholder.className = 'art-placeholder';
    placeholder.textContent = 'Banner unavailable';
    img.replaceWith(placeholder);
  }

  function onKey(event) {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'k') {
      event.preventDefault();
      if (topModal()) return;
      const search = $('searchInput');
      search.focus();
      search.select();
      return;
    }
    if (event.key === 'Escape') {
      for (const id of ['removeModal', 'accountModal', 'settingsModal']) {
        if (!$(id).classList.contains('hidden')) closeDismissable(id);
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
    grid.addEventListener('load', onArtLoad, true);
    grid.addEventListener('error', onArtError, true);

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
    performance.mark('corvane:first-draw');
    scheduleUpdateCheck();
    if (!state.consent) openModal('consentModal');
    if (data.scan && data.scan.scanning) startStatusPolling();
    if (state.games.some((g) => runtimeOf(g) !== 'idle')) startRuntimePolling();
  }

  start();
})();
