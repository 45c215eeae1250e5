// Texts made from entry values.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

// For every text placed into markup: names and paths come from other
// programs' files and may hold anything.
export function escapeHTML(value) {
  return String(value ?? '').replace(/[&<>'"]/g, (c) => ESCAPES[c]);
}

export function formatSize(bytes) {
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

export function formatLastPlayed(seconds, now = Date.now()) {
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

export function formatPlayTime(seconds) {
  const s = Number(seconds) || 0;
  // Nothing measured or taken over; the game may still have a last-played time.
  if (s <= 0) return '—';
  if (s < 60) return 'Under a minute';
  if (s < 3600) return `${Math.floor(s / 60)} min`;
  const hours = s / 3600;
  return hours < 100 ? `${hours.toFixed(1)} h` : `${Math.round(hours).toLocaleString()} h`;
}
