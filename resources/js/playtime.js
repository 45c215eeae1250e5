// Play time on the page: its texts, and a game's play history (its last
// sessions and a chart of the last weeks, drawn here from the sessions in
// the user's own time zone).
import { assetURL, pictureStep, post } from './api.js';
import { openModal, toast } from './dialogs.js';
import { escapeHTML, formatLastPlayed, formatPlayTime } from './format.js';

const $ = (id) => document.getElementById(id);
const SVG = 'http://www.w3.org/2000/svg';
const WEEKS = 12;
const LAST_SESSIONS = 10;
const DAY_MS = 86400 * 1000;

// Midnight starting the Monday of the week that holds `ms`, local time.
function weekStart(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
  return d.getTime();
}

// Seconds per week for the last `count` weeks, oldest first. A session that
// runs across a week's end is split at it.
export function weeklyTotals(sessions, count = WEEKS, now = Date.now()) {
  const starts = [];
  let start = weekStart(now);
  for (let i = 0; i < count; i += 1) {
    starts.unshift(start);
    const previous = new Date(start);
    previous.setDate(previous.getDate() - 7);
    start = previous.getTime();
  }
  const ends = starts.map((s, i) => (i + 1 < starts.length ? starts[i + 1] : weekStart(now + 7 * DAY_MS)));
  const totals = starts.map(() => 0);
  for (const session of sessions) {
    const from = Number(session.start) * 1000;
    const to = Number(session.end) * 1000;
    const span = to - from;
    const played = Number(session.seconds) || 0;
    // Played time never exceeds a session's span, so a session with time has one.
    if (!(span > 0) || played <= 0) continue;
    starts.forEach((weekFrom, i) => {
      const overlap = Math.min(to, ends[i]) - Math.max(from, weekFrom);
      // Spread by share of the span: a session seen twice (across a restart)
      // played less than its span.
      if (overlap > 0) totals[i] += (played * overlap) / span;
    });
  }
  return starts.map((s, i) => ({ start: s, seconds: Math.round(totals[i]) }));
}

function shortDate(ms) {
  return new Date(ms).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

function drawChart(svg, weeks) {
  svg.replaceChildren();
  const width = 460;
  const height = 120;
  const labelRoom = 18;
  const gap = 6;
  const bar = (width - gap * (weeks.length - 1)) / weeks.length;
  const most = Math.max(...weeks.map((w) => w.seconds), 1);
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  weeks.forEach((week, i) => {
    const x = i * (bar + gap);
    const h = week.seconds > 0 ? Math.max(2, ((height - labelRoom) * week.seconds) / most) : 0;
    const rect = document.createElementNS(SVG, 'rect');
    rect.setAttribute('x', x.toFixed(1));
    rect.setAttribute('y', (height - labelRoom - h).toFixed(1));
    rect.setAttribute('width', bar.toFixed(1));
    rect.setAttribute('height', h.toFixed(1));
    rect.setAttribute('rx', '3');
    rect.setAttribute('class', 'history-bar');
    const title = document.createElementNS(SVG, 'title');
    title.textContent = `Week of ${shortDate(week.start)}: ${formatPlayTime(week.seconds)}`;
    rect.appendChild(title);
    svg.appendChild(rect);
    if (i % 3 === 0 || i === weeks.length - 1) {
      const label = document.createElementNS(SVG, 'text');
      label.setAttribute('x', (x + bar / 2).toFixed(1));
      label.setAttribute('y', String(height - 4));
      label.setAttribute('text-anchor', 'middle');
      label.setAttribute('class', 'history-label');
      label.textContent = shortDate(week.start);
      svg.appendChild(label);
    }
  });
}

function sessionLine(session) {
  const start = new Date(Number(session.start) * 1000);
  const li = document.createElement('li');
  const when = document.createElement('span');
  when.textContent = start.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  const length = document.createElement('strong');
  length.textContent = formatPlayTime(session.seconds);
  li.append(when, length);
  return li;
}

export async function openPlayHistory(page, id) {
  const game = page.findGame(id);
  if (!game) return;
  let reply;
  try {
    reply = await post('/api/play-history', { id });
  } catch (error) {
    toast(error.message, 'error');
    return;
  }
  const sessions = Array.isArray(reply.sessions) ? reply.sessions : [];
  $('historyGameName').textContent = game.name || '';
  $('historyTotal').textContent = formatPlayTime(reply.play_time);
  $('historySessionCount').textContent = String(sessions.length);
  const weeks = weeklyTotals(sessions);
  const chart = $('historyChart');
  drawChart(chart, weeks);
  const weekTotal = weeks.reduce((sum, w) => sum + w.seconds, 0);
  chart.setAttribute('aria-label', `Play time in the last ${WEEKS} weeks: ${formatPlayTime(weekTotal)}`);
  const list = $('historySessions');
  list.replaceChildren(...sessions.slice(0, LAST_SESSIONS).map(sessionLine));
  $('historyEmpty').classList.toggle('hidden', sessions.length > 0);
  openModal('historyModal');
}

// The "Continue playing" row: the few installed games played last, above the
// grid. Drawn again only when what it shows changed, so a poll that changes
// nothing leaves it alone.
const CONTINUE_COUNT = 6;
const CONTINUE_WIDTH = 220;
let continueKey = '';

export function continueGames(showable) {
  return showable
    .filter((g) => g.installed && Number(g.last_played) > 0 && (g.kind || 'game') === 'game')
    .sort((a, b) => Number(b.last_played) - Number(a.last_played))
    .slice(0, CONTINUE_COUNT);
}

export function drawContinueRow(games, hidden) {
  const row = $('continueRow');
  const show = !hidden && games.length > 0;
  row.classList.toggle('hidden', !show);
  if (!show) return;
  const key = games.map((g) => [g.id, g.name, g.last_played, g.play_time, g.has_banner].join('\u0001')).join('\u0002');
  if (key === continueKey) return;
  continueKey = key;
  const step = pictureStep(CONTINUE_WIDTH);
  $('continueList').innerHTML = games.map((g) => {
    const name = escapeHTML(g.name);
    const art = g.has_banner
      ? `<img src="${escapeHTML(assetURL(g.id, 'banner', step))}" loading="lazy" decoding="async" alt="">`
      : '<span class="continue-placeholder" aria-hidden="true"></span>';
    const played = Number(g.play_time) > 0 ? `${formatLastPlayed(g.last_played)} • ${formatPlayTime(g.play_time)}` : formatLastPlayed(g.last_played);
    return `<li><button type="button" class="continue-item" data-continue="${escapeHTML(g.id)}">` +
      `<span class="continue-art">${art}</span><span class="continue-name">${name}</span>` +
      `<span class="continue-meta">${escapeHTML(played)}</span></button></li>`;
  }).join('');
}
