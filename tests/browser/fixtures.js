// The fixture library: one entry per situation the page must tell apart
// (sources, kinds, installed or only owned, favourites, last-played ages,
// sizes in every unit, wide, narrow and broken banners, markup in a name).
import fs from 'node:fs';
import path from 'node:path';

const pictures = path.join(import.meta.dirname, 'fixtures');
export const NOW = Math.floor(Date.now() / 1000);
const DAY = 86400;
export const OLD_DATE = Math.floor(Date.UTC(2021, 2, 5, 12) / 1000);
export const MONTH_AGO = NOW - 40 * DAY;
export const HOSTILE_NAME = `<img src=x onerror="document.title='owned'"> & 'Quotes'`;

const GiB = 1024 ** 3;

// [id, name, source, kind, installed, owned, size, last played, developer, publisher, banner, logo, folder]
const ROWS = [
  ['steam:440', 'Team Fortress Arena', 'Steam', 'game', true, true, 25.3 * GiB, NOW - 30, 'Valvet Studio', 'Valvet', 'banner-wide.png', 'logo.png', 'SteamLibrary/common/Team Fortress Arena'],
  ['steam:570', 'Dota Legends', 'Steam', 'game', true, true, 2048, NOW - 5 * 60, 'Valvet Studio', 'Valvet', 'banner-wide.png', '', 'SteamLibrary/common/Dota Legends'],
  ['steam:9001', 'Ember Valley', 'Steam', 'game', false, true, 0, 0, 'Cinder Works', 'Cinder Works', '', '', ''],
  ['epic:skyforge', 'Skyforge Heroes', 'Epic Games', 'game', true, true, 5662310, NOW - 3 * 3600, 'Anvil Bay', 'Anvil Bay', '', '', 'Epic/Skyforge Heroes'],
  ['reg:northwind', 'Northwind Saga', 'GOG', 'game', true, true, 0, NOW - 2 * DAY, '', 'Hearth Games', '', '', 'GOG Games/Northwind Saga'],
  ['drive:oldharbor', 'Old Harbor', '', 'game', true, true, 1.5 * 1024 * GiB, OLD_DATE, 'Tidewater', '', '', '', 'Games/Old Harbor'],
  ['reg:crimson', 'Crimson Circuit', 'EA', 'game', true, true, 80 * GiB, MONTH_AGO, 'Redline', 'EA', 'banner-cover.png', '', 'EA Games/Crimson Circuit'],
  ['ubisoft:broken', 'Broken Banner', 'Ubisoft', 'game', true, true, 700 * 1024, 0, 'Glass Studio', 'Ubisoft', 'banner-broken.png', '', 'Ubisoft/Broken Banner'],
  ['reg:hostile', HOSTILE_NAME, 'Xbox', 'game', true, true, 512, 0, '<b>Bold</b>', '', '', '', 'XboxGames/Hostile'],
  ['reg:valor', 'Valor Point', 'Riot', 'game', true, true, 12 * GiB, 0, 'Spire', 'Spire', '', '', 'Riot Games/Valor Point'],
  ['reg:frost', 'Frost Realm', 'Battle.net', 'game', true, true, 60 * GiB, 0, 'Glacier', 'Glacier', '', '', 'Battle.net/Frost Realm'],
  ['reg:desert', 'Desert Run', 'Rockstar Games', 'game', true, true, 90 * GiB, 0, 'Dune', 'Dune', '', '', 'Rockstar/Desert Run'],
  ['reg:steamclient', 'Steam', 'Launcher', 'launcher', true, false, 400 * 1024 * 1024, 0, 'Valvet', 'Valvet', '', '', 'Steam'],
  ['reg:paint', 'Pixel Paint', 'Installed', 'app', true, false, 80 * 1024 * 1024, 0, 'Brushy', 'Brushy', '', '', 'Apps/Pixel Paint'],
];

// A library as a Linux scan finds it: [id, name, source]. Beside Linux's own
// launchers, titles of Wine prefixes keep the labels of the installed-program
// classification ("Installed", "EA"), and a game folder has no source.
const LINUX_ROWS = [
  ['steam:620', 'Portal Loop', 'Steam'],
  ['steam-shortcut:3001', 'Retro Arcade', 'Steam Shortcut'],
  ['epic:nimbus', 'Nimbus Drift', 'Epic Games'],
  ['gog:1207', 'Lantern Keep', 'GOG'],
  ['amazon:tidal', 'Tidal Forge', 'Amazon'],
  ['heroic:moss', 'Moss Garden', 'Heroic'],
  ['lutris:3', 'Quarry Rush', 'Lutris'],
  ['lutris:7', 'Ashen Pass', 'Lutris'],
  ['bottles:Gaming/Clockwork', 'Clockwork Tales', 'Bottles'],
  ['itch:41', 'Paper Moon', 'itch.io'],
  ['reg:winenotes', 'Wine Notes', 'Installed'],
  ['reg:crimson', 'Crimson Circuit', 'EA'],
  ['drive:oldmill', 'Old Mill', ''],
];

export function buildLinuxLibrary(root) {
  const rows = LINUX_ROWS.map(([id, name, source]) => [id, name, source, 'game', true, true, GiB, 0, '', '', '', '', `Linux/${name}`]);
  return { library: entriesOf(rows, root), config: {} };
}

export function buildLibrary(root) {
  return {
    library: entriesOf(ROWS, root),
    config: {
      show_launchers: true,
      show_external_apps: true,
      favorites: { 'epic:skyforge': true, 'reg:valor': true },
    },
  };
}

function entriesOf(rows, root) {
  return rows.map(([id, name, source, kind, installed, owned, size, lastPlayed, developer, publisher, banner, logo, folder]) => {
    let location = '';
    if (folder) {
      location = path.join(root, 'games', folder);
      fs.mkdirSync(location, { recursive: true });
    }
    return {
      id,
      corvane_game_id: '',
      name,
      publisher,
      developer,
      store_app_id: id.startsWith('steam:') ? id.slice(6) : '',
      manufacturer: '',
      kind,
      install_location: installed ? location : '',
      launch_target: installed ? path.join(location, 'game.exe') : `steam://install/${id.slice(6)}`,
      launch_args: '',
      size_bytes: Math.round(size),
      banner_path: banner ? path.join(pictures, banner) : '',
      logo_path: logo ? path.join(pictures, logo) : '',
      executable: installed ? path.join(location, 'game.exe') : '',
      source,
      owned,
      installed,
      last_played: lastPlayed,
    };
  });
}
