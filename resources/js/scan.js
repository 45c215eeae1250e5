// The scan panel and the sidebar's scanner line, as the status answers report
// the scan.
import { onWindows } from './system.js';

const $ = (id) => document.getElementById(id);

export function showScan(scan) {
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

// After a scan the card tells what it found and when, and an empty library
// says where the scan looked, so that nobody takes it for a scan never run.
export function showScannerLine(state, scan) {
  const lastScan = Number(state.settings.last_scan) || 0;
  const when = lastScan ? new Date(lastScan * 1000).toLocaleString() : '';
  $('sidebarScanText').textContent = scan.scanning
    ? `${Number(scan.percent) || 0}% • ${scan.phase || ''}`
    : `${state.games.length} entries detected.${when ? ` Last scan: ${when}.` : ''}`;
  if (scan.scanning || !lastScan) return;
  const places = onWindows()
    ? 'Steam libraries, your non-Steam shortcuts and the titles your Steam accounts own, Epic Games manifests, Ubisoft Connect install records, GOG Galaxy, Amazon Games, EA app and Battle.net install records, Xbox app game folders, installed-program records, Heroic (Epic Games, GOG, Amazon), itch, game folders such as Games and GOG Games on every drive, and older standalone installs'
    : "the Steam folders in your home folder and on every drive (with your non-Steam shortcuts), Heroic (Epic Games, GOG, Amazon), Lutris, Bottles, itch, the Wine prefixes (~/.wine, the launchers' prefixes and Proton's), game folders such as Games on / and each mounted disk, and older standalone installs";
  $('emptyTitle').textContent = 'The last scan found no games.';
  $('emptyState').querySelector('p').textContent = `Scanned ${when}. Looked in ${places}.`;
  $('emptyScanBtn').textContent = 'Scan Again';
}
