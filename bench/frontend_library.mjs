// The library the page benches load: COUNT entries with the spread of a real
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

