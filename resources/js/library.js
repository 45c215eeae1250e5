// Which entries the page shows, in which order, and the sidebar's counts.
// `launchers` is the set of sources with a sidebar button of their own on this
// system; every other source is Other / Standalone.

export const kindOf = (game) => game.kind || 'game';
export const runtimeOf = (game) => String(game.launch_state || 'idle').toLowerCase();

const collator = new Intl.Collator();

export function mayShow(game, settings) {
  const kind = kindOf(game);
  return (kind !== 'launcher' || settings.show_launchers) && (kind !== 'app' || settings.show_external_apps);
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

// Sorting compares the ranks of texts in the browser's locale-aware order,
// found once per received library: a keystroke then sorts numbers, not
// thousands of texts through the collator. The page never changes an entry's
// texts itself, so a rank holds until the next library arrives.
const STUDIO = (g) => g.developer || g.publisher || '';
const NAME = (g) => String(g.name ?? '');
const SOURCE = (g) => String(g.source ?? '');
const rankTables = new Map();

function ranks(textOf, library) {
  let table = rankTables.get(textOf);
  if (!table || table.library !== library) {
    const texts = [...new Set(library.map(textOf))].sort(collator.compare);
    const rankOfText = new Map();
    let rank = 0;
    texts.forEach((text, i) => {
      if (i > 0 && collator.compare(texts[i - 1], text) !== 0) rank += 1;
      rankOfText.set(text, rank);
    });
    table = { library, rankOf: (g) => rankOfText.get(textOf(g)) ?? 0 };
    rankTables.set(textOf, table);
  }
  return table.rankOf;
}

function sortEntries(list, { mode, sort }, library) {
  const name = ranks(NAME, library);
  const byName = (a, b) => name(a) - name(b);
  if (mode === 'recent' || sort === 'recent') {
    return list.sort((a, b) => (Number(b.last_played) || 0) - (Number(a.last_played) || 0) || byName(a, b));
  }
  switch (sort) {
    case 'played':
      return list.sort((a, b) => (Number(b.play_time) || 0) - (Number(a.play_time) || 0) || byName(a, b));
    case 'size':
      return list.sort((a, b) => (Number(b.size_bytes) || 0) - (Number(a.size_bytes) || 0));
    case 'publisher': {
      const studio = ranks(STUDIO, library);
      return list.sort((a, b) => studio(a) - studio(b) || byName(a, b));
    }
    case 'source': {
      const source = ranks(SOURCE, library);
      return list.sort((a, b) => source(a) - source(b) || byName(a, b));
    }
    default:
      return list.sort(byName);
  }
}

// The shown list: the showable entries narrowed by scope, mode, source (or
// "other": none of the launchers) and search text, then sorted. `library` is
// the whole received list, whose identity says whether the text ranks still
// hold.
export function shownEntries(showable, { scope, mode, source, sort, search, launchers }, library = showable) {
  const query = search.trim().toLowerCase();
  const list = showable.filter((g) => {
    if (scope === 'owned' ? !(kindOf(g) === 'game' && g.owned) : !g.installed) return false;
    if (mode === 'favorites' && !g.favorite) return false;
    if (mode === 'recent' && !Number(g.last_played)) return false;
    if (source === 'other' ? launchers.has(g.source) : source && g.source !== source) return false;
    return !query || searchTextOf(g).includes(query);
  });
  return sortEntries(list, { mode, sort }, library);
}

// Counts over every showable entry; scope, mode, source and search play no part.
export function countEntries(showable, launchers) {
  const counts = { all: 0, favorite: 0, recent: 0, owned: 0, ready: 0, other: 0, sources: {} };
  for (const source of launchers) counts.sources[source] = 0;
  for (const g of showable) {
    counts.all += 1;
    if (g.favorite) counts.favorite += 1;
    if (Number(g.last_played)) counts.recent += 1;
    if (kindOf(g) === 'game' && g.owned) counts.owned += 1;
    if (g.installed) counts.ready += 1;
    if (launchers.has(g.source)) counts.sources[g.source] += 1;
    else counts.other += 1;
  }
  return counts;
}
