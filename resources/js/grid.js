// The game grid draws only the cards that can be seen in the main panel, and
// a margin around them. The grid element is as tall as the whole list would
// be and holds the drawn cards absolutely placed at their row and column, so
// the scroll bar and the scroll position are those of the whole list while a
// frame lays out only the cards it holds: nothing in a frame's work grows
// with the length of the list. The element keeps its CSS grid columns only so
// that the browser says how many fit and how wide they are; its layout is
// contained, so a card that comes or goes lays out nothing around the grid.
//
// Cards stay in list order in the document (Tab order, screen readers); a
// card that holds the keyboard focus stays in the document, in its place,
// while the window moves on. A card is built again only when its markup
// changed: a redraw that changes nothing touches nothing, and one that
// changes a star or a run control rebuilds that card alone. Scrolling alone
// builds only the cards that enter the window, and most of those were built
// beforehand in idle time, or were drawn before and are reused.
import { pictureStep } from './api.js';
import { cardHTML, setBannerStep, watchBanners } from './cards.js';

// The margin drawn above and below the view: half a window, at least this.
const MIN_MARGIN_PX = 300;
// Rows of the margin built in one frame beyond the rows in view: a jump draws
// the view first and fills the margin over the next frames.
const MARGIN_ROWS_PER_FRAME = 2;

export function createGrid(grid, scroller) {
  let list = [];
  let selectedId = null;
  let columns = 1;
  let columnLefts = [0];
  let columnWidth = 0;
  let rowHeight = 0; // 0: measure again
  let rowGap = 0;
  let focusedId = null;
  let scheduled = false;
  // Bumped whenever a card's markup may have changed (a new list, a new
  // banner width): a spare card built under an older generation is checked
  // before it is used.
  let generation = 0;
  let lastViewTop = 0;
  let direction = 1; // the way the view last moved: 1 down, -1 up
  const drawn = new Map(); // id -> entry, the cards in the document
  // Cards out of the document kept for use: built ahead in idle time, or
  // drawn before and scrolled out with their picture loaded. Bounded, and
  // trimmed to those nearest the view.
  const spare = new Map(); // id -> entry
  const builder = document.createElement('template');
  let idleTask = 0;

  function measureColumns() {
    const style = getComputedStyle(grid);
    rowGap = parseFloat(style.rowGap) || 0;
    // The grid holds no card in its flow, so its computed track list is the
    // columns that fit in its width, at their used sizes.
    const gap = parseFloat(style.columnGap) || 0;
    const tracks = style.gridTemplateColumns.split(' ').map(parseFloat).filter((w) => w > 0);
    columnLefts = [];
    let left = parseFloat(style.paddingLeft) || 0;
    for (const width of tracks) {
      columnLefts.push(left);
      left += width + gap;
    }
    if (columnLefts.length === 0) columnLefts = [0];
    columns = columnLefts.length;
    columnWidth = tracks[0] || grid.clientWidth;
    setVar('--card-width', `${columnWidth}px`);
  }

  function setVar(name, value) {
    if (grid.style.getPropertyValue(name) !== value) grid.style.setProperty(name, value);
  }

  // Builds the card of this entry from its markup (in the template's inert
  // document: no picture loads until the card is in the page).
  function build(game, html = cardHTML(game)) {
    builder.innerHTML = html;
    // `index`, `size`, `left` and `top`: what the card's attributes and place
    // say; `at`: where in the list it was last wanted.
    return { el: builder.content.firstElementChild, html, generation, index: -1, at: -1, size: -1, left: NaN, top: NaN };
  }

  // The card of list[index], up to date, placed and labelled; reused from
  // the drawn or the spare cards when its markup is unchanged.
  function cardFor(index, checkMarkup) {
    const game = list[index];
    let entry = drawn.get(game.id) || spare.get(game.id);
    if (!entry) {
      entry = build(game);
    } else if (checkMarkup || entry.generation !== generation) {
      const html = cardHTML(game);
      if (entry.html !== html) entry = build(game, html);
      entry.generation = generation;
    }
    spare.delete(game.id);
    const { el } = entry;
    const top = Math.floor(index / columns) * (rowHeight + rowGap);
    const left = columnLefts[index % columns];
    if (entry.top !== top) {
      el.style.top = `${top}px`;
      entry.top = top;
    }
    if (entry.left !== left) {
      el.style.left = `${left}px`;
      entry.left = left;
    }
    if (entry.index !== index) {
      el.setAttribute('aria-posinset', String(index + 1));
      entry.index = index;
    }
    entry.at = index;
    if (entry.size !== list.length) {
      el.setAttribute('aria-setsize', String(list.length));
      entry.size = list.length;
    }
    const selected = game.id === selectedId;
    if (el.classList.contains('selected') !== selected) el.classList.toggle('selected', selected);
    return [game.id, entry];
  }

  // A card that left the document: kept for reuse (with `keep`) when its
  // picture is in or it has none; otherwise its picture load is ended and
  // the card let go.
  function retire(id, entry, keep) {
    const pending = [...entry.el.querySelectorAll('img[data-art]')].filter((img) => !img.complete);
    if (pending.length === 0) {
      if (keep) spare.set(id, entry);
      return;
    }
    // A picture still loading for a card that left holds one of the few
    // connections the browser opens to the launcher; after a fast scroll
    // hundreds would queue the polls behind them.
    // An empty src rather than none: Chromium ends the load of an image
    // whose src attribute is removed without ever firing its load or error
    // event, and keeps such an image, and the card around it, alive for
    // good (300 detached cards after a fling through 5,000 entries).
    for (const img of pending) img.src = '';
  }

  // Puts exactly these cards into the grid, in list order, moving none that
  // can stay where it is (a moved element loses the focus).
  function reconcile(entries) {
    const active = document.activeElement;
    const wanted = new Map(entries.map(([id, entry]) => [id, entry]));
    for (const [id, entry] of drawn) {
      const next = wanted.get(id);
      if (next === entry) continue;
      entry.el.remove();
      // A card rebuilt with new markup is not kept: its new build replaces it.
      retire(id, entry, next === undefined);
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

  function measureRows() {
    measureColumns();
    // Cards are all the same height (one line each for name and studio, a
    // fixed footer): one card let out of its fixed height gives every row.
    let probe = grid.firstElementChild;
    if (!probe) {
      reconcile([cardFor(0, true)]);
      probe = grid.firstElementChild;
    }
    probe.style.height = 'auto';
    rowHeight = probe.getBoundingClientRect().height || 1;
    probe.style.height = '';
    setVar('--card-height', `${rowHeight}px`);
    // Banners are asked for at the width they are drawn; a new width
    // rebuilds the cards, whose markup names it.
    const artWidth = probe.querySelector('.card-art')?.getBoundingClientRect().width;
    setBannerStep(artWidth ? pictureStep(artWidth) : null);
    generation += 1;
  }

  // The rows in the visible part of the scroller, and those of the margin of
  // half a window (at least MIN_MARGIN_PX) above and below.
  function rowsInView(rows) {
    const pitch = rowHeight + rowGap;
    const viewTop = scroller.getBoundingClientRect().top - grid.getBoundingClientRect().top;
    if (viewTop !== lastViewTop) direction = viewTop > lastViewTop ? 1 : -1;
    lastViewTop = viewTop;
    const margin = Math.max(MIN_MARGIN_PX, scroller.clientHeight / 2);
    const row = (y) => Math.min(rows - 1, Math.max(0, Math.floor(y / pitch)));
    return {
      first: row(viewTop - margin),
      top: row(viewTop),
      bottom: row(viewTop + scroller.clientHeight),
      last: row(viewTop + scroller.clientHeight + margin),
    };
  }

  // Whether every card of this row is built and waiting (drawn or spare).
  function rowReady(row) {
    const end = Math.min(list.length, (row + 1) * columns);
    for (let i = row * columns; i < end; i += 1) {
      const id = list[i].id;
      if (!drawn.has(id) && !spare.has(id)) return false;
    }
    return true;
  }

  // `checkMarkup`: the list may have changed under the drawn cards, so each
  // one's markup is compared again; scrolling alone skips that.
  function render(checkMarkup = false) {
    scheduled = false;
    if (list.length === 0 || grid.classList.contains('hidden')) {
      if (grid.firstElementChild) reconcile([]);
      return;
    }
    if (rowHeight === 0) measureRows();
    const rows = Math.ceil(list.length / columns);
    setVar('height', `${rows * rowHeight + (rows - 1) * rowGap}px`);
    const view = rowsInView(rows);
    // The rows in view are drawn in this frame; the margin's rows too when
    // they were built beforehand, and otherwise a few rows a frame, from the
    // view outwards and on the side it is heading for first, so that a jump
    // shows the view at once.
    let from = view.top;
    let to = view.bottom;
    let budget = MARGIN_ROWS_PER_FRAME;
    let more = false;
    let upOpen = true;
    let downOpen = true;
    for (;;) {
      const canUp = upOpen && from > view.first;
      const canDown = downOpen && to < view.last;
      if (!canUp && !canDown) break;
      // The side the view is heading for first.
      const down = canDown && (direction > 0 || !canUp);
      const row = down ? to + 1 : from - 1;
      if (!rowReady(row)) {
        if (budget === 0) {
          more = true;
          if (down) downOpen = false;
          else upOpen = false;
          continue;
        }
        budget -= 1;
      }
      if (down) to = row;
      else from = row;
    }
    const start = from * columns;
    const end = Math.min(list.length, (to + 1) * columns);
    const indexes = [];
    for (let i = start; i < end; i += 1) indexes.push(i);
    const focused = focusedId === null ? -1 : indexOf(focusedId);
    if (focused >= 0 && (focused < start || focused >= end)) {
      if (focused < start) indexes.unshift(focused);
      else indexes.push(focused);
    }
    reconcile(indexes.map((i) => cardFor(i, checkMarkup)));
    if (more) schedule();
    prepareAhead(from, to, rows);
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => render());
  }

  // In idle time, the cards of the rows the view is heading for are built
  // ahead (a window's height of rows past the drawn ones, in the direction
  // the view last moved, and a row on the other side); spare cards far from
  // the view are let go.
  function prepareAhead(from, to, rows) {
    const span = to - from + 1;
    const ahead = direction > 0 ? [to + 1, Math.min(rows - 1, to + span)] : [Math.max(0, from - span), from - 1];
    const behind = direction > 0 ? [from - 1, from - 1] : [to + 1, to + 1];
    const keepFrom = Math.max(0, from - span) * columns;
    const keepTo = Math.min(list.length, (to + span + 1) * columns);
    for (const [id, entry] of spare) {
      const game = list[entry.at];
      const stillThere = game && game.id === id;
      if (!stillThere || entry.at < keepFrom || entry.at >= keepTo) spare.delete(id);
    }
    const wanted = [];
    for (const [a, b] of [ahead, behind]) {
      for (let row = a; row <= b && row >= 0 && row < rows; row += 1) {
        const stop = Math.min(list.length, (row + 1) * columns);
        for (let i = row * columns; i < stop; i += 1) if (!drawn.has(list[i].id) && !spare.has(list[i].id)) wanted.push(i);
      }
    }
    if (idleTask) cancelIdleCallback(idleTask);
    idleTask = 0;
    if (wanted.length === 0) return;
    const builtFor = list;
    const work = (deadline) => {
      idleTask = 0;
      if (builtFor !== list) return;
      while (wanted.length > 0 && deadline.timeRemaining() > 1) {
        const index = wanted.shift();
        const game = list[index];
        if (drawn.has(game.id) || spare.has(game.id)) continue;
        const entry = build(game);
        entry.at = index;
        spare.set(game.id, entry);
      }
      if (wanted.length > 0) idleTask = requestIdleCallback(work);
    };
    idleTask = requestIdleCallback(work);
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
  // A new width changes the columns and the cards' height (their art keeps
  // its proportions); a new height is only a longer or shorter list.
  let width = -1;
  new ResizeObserver(([entry]) => {
    if (entry.contentRect.width === width) return;
    width = entry.contentRect.width;
    rowHeight = 0;
    schedule();
  }).observe(grid);
  // The scroller's height decides how many rows are in view.
  new ResizeObserver(schedule).observe(scroller);
  // What lies above the grid in the scroller (the hero, the scan panel, the
  // banners, and whatever is added there later) moves it when it appears or
  // changes height; the grid reads its own place in every frame.
  const above = new ResizeObserver(schedule);
  const watchAbove = () => {
    for (const el of scroller.children) if (el !== grid) above.observe(el);
  };
  watchAbove();
  new MutationObserver(() => {
    watchAbove();
    schedule();
  }).observe(scroller, { childList: true });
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
      generation += 1;
      render(true);
    },
    select(id) {
      selectedId = id;
      for (const [entryId, { el }] of drawn) el.classList.toggle('selected', entryId === id);
    },
  };
}
