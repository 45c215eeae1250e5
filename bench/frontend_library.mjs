// What the page benches share. The library they load: COUNT entries with the spread of a real
// one (sources, a banner on every third, a tenth not installed, studios and
// play times on most), their folders made under the launcher's test root.
import fs from 'node:fs';
import path from 'node:path';

const pictures = path.join(import.meta.dirname, '..', 'tests', 'browser', 'fixtures');
const SOURCES = ['Steam', 'Epic Games', 'Battle.net', 'EA', 'Ubisoft', 'Xbox', 'Rockstar Games', 'GOG', 'Riot', '', 'Installed'];
const WORDS = ['Iron', 'Star', 'Shadow', 'River', 'Crown', 'Echo', 'Night', 'Frost', 'Ember', 'Vale', 'Rogue', 'Signal'];

export function library(count) {
  return (root) => {
    const now = Math.floor(Date.now() / 1000);
    const games = [];
    for (let i = 0; i < count; i += 1) {
      const folder = path.join(root, 'games', `g${i}`);
      const installed = i % 10 !== 0;
      if (installed) fs.mkdirSync(folder, { recursive: true });
      const name = `Game ${WORDS[i % WORDS.length]} ${WORDS[(i * 7) % WORDS.length]} ${i}`;
      games.push({
        id: `bench:${i}`, corvane_game_id: '', name, publisher: `Publisher ${i % 40}`, developer: i % 5 ? `Studio ${i % 90}` : '',
        store_app_id: '', manufacturer: '', kind: 'game', install_location: installed ? folder : '',
        launch_target: path.join(folder, 'game.exe'), launch_args: '', size_bytes: (i * 7919) % 100000 * 1048576,
        banner_path: i % 3 === 0 ? path.join(pictures, 'banner-wide.png') : '', logo_path: '', executable: '',
        source: SOURCES[i % SOURCES.length], owned: true, installed, last_played: i % 4 ? now - i * 3600 : 0,
      });
    }
    return { library: games, config: {} };
  };
}

// The main panel scrolled from the top over `frames` frames, moved once in
// each: by 120 px ('wheel': a mouse wheel at an ordinary speed) or by an
// equal share of the whole list ('fling': top to bottom). The frames missed
// (each gap between frames counted in display intervals), the longest gap,
// and whether the panel ended at its bottom.
export async function scrollInFrames(page, frames, how) {
  return page.evaluate(async ([count, fling]) => {
    const main = document.querySelector('.main');
    main.scrollTo(0, 0);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const step = fling ? (main.scrollHeight - main.clientHeight) / count : 120;
    const times = [];
    await new Promise((resolve) => {
      let n = 0;
      const tick = (t) => {
        times.push(t);
        if (n >= count) return resolve();
        n += 1;
        main.scrollTop = Math.round(step * n);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const deltas = times.slice(1).map((t, i) => t - times[i]);
    const interval = Math.min(...deltas);
    return {
      dropped: deltas.reduce((sum, d) => sum + Math.max(0, Math.round(d / interval) - 1), 0),
      longest: Math.max(...deltas),
      reachedBottom: main.scrollTop + main.clientHeight >= main.scrollHeight - 2,
    };
  }, [frames, how === 'fling']);
}
