// The game grid draws only the cards that can be seen in the main panel, and
// a margin around them; the rest of the list is room kept in the grid, so the
// scroll bar, the scroll position and the layout are those of the whole list.
// Every card is placed in its own row and column, which is what lets a card
// that holds the keyboard focus stay in the document, in its place, while the
// window moves on. A card is built again only when its markup changed: a
// redraw that changes nothing touches nothing, and one that changes a star or
// a run control rebuilds that card alone.
import { pictureStep } from './api.js';
import { cardHTML, setBannerStep, watchBanners } from './cards.js';

// Cards are all the same height (one line each for name and studio, a fixed
// footer): one measured card gives every row.
const MIN_MARGIN_PX = 300;

export function createGrid(grid, scroller) {
  let list = [];
  let selectedId = null;
  let columns = 1;
  let rowHeight = 0; // 0: measure again
  let rowGap = 0;
  let focusedId = null;
  let scheduled = false;
  const drawn = new Map(); // id -> { el, html, index }
  const builder = document.createElement('template');

  function measureColumns() {
    const style = getComputedStyle(grid);
    rowGap = parseFloat(style.rowGap) || 0;
    // The computed track list also holds the implicit columns that cards
    // placed under a wider window's column count made past the last track;
    // only the tracks that fit in the grid's own width are its columns.
    const gap = parseFloat(style.columnGap) || 0;
    const room = grid.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
    let used = -gap;
    columns = 0;
    for (const track of style.gridTemplateColumns.split(' ').filter(Boolean)) {
      used += gap + parseFloat(track);
      if (columns > 0 && used > room + 1) break;
      columns += 1;
    }
    columns = Math.max(1, columns);
  }

  // Which rows of the list lie in the visible part of the scroller, with a
  // margin of half a window (at least MIN_MARGIN_PX) above and below.
  function visibleRows(rows) {
    const pitch = rowHeight + rowGap;
    const viewTop = scroller.getBoundingClientRect().top - grid.getBoundingClientRect().top;
    const margin = Math.max(MIN_MARGIN_PX, scroller.clientHeight / 2);
    let first = Math.max(0, Math.floor((viewTop - margin) / pitch));
    let last = Math.min(rows - 1, Math.floor((viewTop + scroller.clientHeight + margin) / pitch));
    first = Math.min(first, rows - 1);
    if (last < first) last = first;
    return [first, last];
  }

  function cardFor(index) {
    const game = list[index];
    const html = cardHTML(game);
    let entry = drawn.get(game.id);
    if (!entry || entry.html !== html) {
      builder.innerHTML = html;
      entry = { el: builder.content.firstElementChild, html, index: -1, row: 0, column: 0, size: -1 };
    }
    const { el } = entry;
    const row = Math.floor(index / columns) + 1;
    const column = (index % columns) + 1;
    if (entry.row !== row || entry.column !== column) {
      el.style.gridRow = String(row);
      el.style.gridColumn = String(column);
      entry.row = row;
      entry.column = column;
    }
    if (entry.index !== index) {
      el.setAttribute('aria-posinset', String(index + 1));
      entry.index = index;
    }
    if (entry.size !== list.length) {
      el.setAttribute('aria-setsize', String(list.length));
      entry.size = list.length;
    }
    el.classList.toggle('selected', game.id === selectedId);
    return [game.id, entry];
  }

  // Puts exactly these cards into the grid, in list order, moving none that
  // can stay where it is (a moved element loses the focus).
  function reconcile(entries) {
    const active = document.activeElement;
    const wanted = new Set(entries.map(([, e]) => e.el));
    for (const child of [...grid.children]) {
      if (wanted.has(child)) continue;
      child.remove();
      // A picture still loading for a card that left holds one of the few
      // connections the browser opens to the launcher; after a fast scroll
      // hundreds would queue the polls behind them.
      // An empty src rather than none: Chromium ends the load of an image
      // whose src attribute is removed without ever firing its load or error
      // event, and keeps such an image, and the card around it, alive for
      // good (300 detached cards after a fling through 5,000 entries).
      for (const img of child.querySelectorAll('img[data-art]')) if (!img.complete) img.src = '';
    }
    let cursor = grid.firstElementChild;
    for (const [, { el }] of entries) {
      if (el === cursor) cursor = el.nextElementSibling;
      else grid.insertBefore(el, cursor);
    }
    drawn.clear();
    for (const [id, entry] of entries) drawn.set(id, entry);
    if (active && active !== document.activeElement && grid.contains(active)) active.focus({ preventScroll: true });
  }

  function render() {
    scheduled = false;
    if (list.length === 0 || grid.classList.contains('hidden')) {
      if (grid.firstElementChild) reconcile([]);
      return;
    }
    if (rowHeight === 0) {
      measureColumns();
      // A card in the first column, let out of its row's height, gives the
      // height; the grid keeps its size meanwhile, so the scroll position
      // stays.
      let probe = [...grid.children].find((el) => el.style.gridColumn === '1');
      if (!probe) {
        reconcile([cardFor(0)]);
        probe = grid.firstElementChild;
      }
      probe.style.alignSelf = 'start';
      rowHeight = probe.getBoundingClientRect().height || 1;
      probe.style.alignSelf = '';
      // Banners are asked for at the width they are drawn; a new width
      // rebuilds the cards, whose markup names it.
      const artWidth = probe.querySelector('.card-art')?.getBoundingClientRect().width;
      setBannerStep(artWidth ? pictureStep(artWidth) : null);
    }
    const rows = Math.ceil(list.length / columns);
    const template = `repeat(${rows}, ${rowHeight}px)`;
    if (grid.style.gridTemplateRows !== template) grid.style.gridTemplateRows = template;
    const [firstRow, lastRow] = visibleRows(rows);
    const from = firstRow * columns;
    const to = Math.min(list.length, (lastRow + 1) * columns);
    const indexes = [];
    for (let i = from; i < to; i += 1) indexes.push(i);
    const focused = focusedId === null ? -1 : indexOf(focusedId);
    if (focused >= 0 && (focused < from || focused >= to)) {
      if (focused < from) indexes.unshift(focused);
      else indexes.push(focused);
    }
    reconcile(indexes.map(cardFor));
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(render);
  }

  function indexOf(id) {
    const entry = drawn.get(id);
    if (entry && list[entry.index] && list[entry.index].id === id) return entry.index;
    return list.findIndex((g) => g.id === id);
  }

  // Focuses the card at this index (or, with `last`, the last control in it),
  // drawing it first when it lies outside the window.
  function focusIndex(index, last = false) {
    focusedId = list[index].id;
    render();
    const card = drawn.get(focusedId)?.el;
    if (!card) return;
    const controls = last ? [...card.querySelectorAll('button:not([disabled])')] : [];
    (controls.at(-1) || card).focus();
  }

  // Tab and Shift+Tab walk the cards in list order, and their controls, as
  // if every card were in the document: at the edge of the drawn window the
  // next card is drawn and focused.
  function onKey(event) {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const card = event.target.closest?.('.game-card');
    if (!card || !grid.contains(card)) return;
    const index = indexOf(card.dataset.id);
    if (index < 0) return;
    if (event.shiftKey) {
      if (event.target !== card || index === 0) return;
      event.preventDefault();
      focusIndex(index - 1, true);
    } else {
      const controls = [card, ...card.querySelectorAll('button:not([disabled])')];
      if (event.target !== controls.at(-1) || index === list.length - 1) return;
      event.preventDefault();
      focusIndex(index + 1);
    }
  }

  grid.addEventListener('keydown', onKey);
  grid.addEventListener('focusin', (event) => {
    focusedId = event.target.closest('.game-card')?.dataset.id ?? null;
  });
  grid.addEventListener('focusout', (event) => {
    if (!grid.contains(event.relatedTarget)) focusedId = null;
  });
  scroller.addEventListener('scroll', schedule, { passive: true });
  window.addEventListener('resize', schedule);
  // A new width changes the columns and the cards' height (their art keeps
  // its proportions); a new height is only a longer or shorter list.
  let width = -1;
  new ResizeObserver(([entry]) => {
    if (entry.contentRect.width === width) return;
    width = entry.contentRect.width;
    rowHeight = 0;
    schedule();
  }).observe(grid);
  // What lies above the grid (the hero, the scan panel, the banners) moves it
  // when it appears or changes height.
  const above = new ResizeObserver(schedule);
  for (const el of scroller.children) if (el !== grid) above.observe(el);
  // A card whose banner changed its look in place (a cover, or the
  // placeholder after a failure) already shows what its markup now says.
  watchBanners(grid, (card) => {
    const entry = drawn.get(card.dataset.id);
    const game = entry && list[entry.index];
    if (game && game.id === card.dataset.id) entry.html = cardHTML(game);
  });

  return {
    // The shown list changed, or may have: draw what is in view now.
    show(nextList, nextSelectedId) {
      list = nextList;
      selectedId = nextSelectedId;
      render();
    },
    select(id) {
      selectedId = id;
      for (const [entryId, { el }] of drawn) el.classList.toggle('selected', entryId === id);
    },
  };
}
