// The scan panel and the sidebar's scanner line, as the status answers report
// the scan.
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

export function showScannerLine(state, scan) {
  $('sidebarScanText').textContent = scan.scanning
    ? `${Number(scan.percent) || 0}% • ${scan.phase || ''}`
    : `${state.games.length} entries detected.`;
}
