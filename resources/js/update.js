// The update banner and the sidebar's version line.
import { post, request } from './api.js';
import { toast } from './dialogs.js';

const $ = (id) => document.getElementById(id);

export function showUpdate(state, update) {
  state.update = update && typeof update === 'object' ? update : null;
  const u = state.update || {};
  $('sidebarVersion').textContent = u.version || state.currentVersion || '—';
  $('updateBanner').classList.toggle('hidden', !u.available);
  if (!u.available) return;
  $('updateTitle').textContent = `Corvane Library ${u.version || ''} is available.`;
  const button = $('installUpdateBtn');
  // A system package's files are the package manager's to replace.
  button.classList.toggle('hidden', !!u.package_managed);
  if (u.package_managed) {
    $('updateNotes').textContent = `${u.notes ? `${u.notes} ` : ''}Your package manager installs it with the system's other updates.`;
    return;
  }
  $('updateNotes').textContent = u.notes || 'A new launcher update is ready to install.';
  button.disabled = !!u.installing;
  button.textContent = u.installing ? 'Preparing Update…' : 'Install & Restart';
}

export function scheduleUpdateCheck(state) {
  setTimeout(async () => {
    try {
      await post('/api/update/check');
    } catch {
      return;
    }
    setTimeout(async () => {
      try {
        const data = await request('/api/status');
        showUpdate(state, data.update);
      } catch {
        // the banner simply stays as it was
      }
    }, 900);
  }, 350);
}

async function installUpdate() {
  const button = $('installUpdateBtn');
  button.disabled = true;
  button.textContent = 'Downloading…';
  try {
    await post('/api/update/install');
  } catch (err) {
    button.disabled = false;
    button.textContent = 'Install & Restart';
    toast(err.message, 'error');
    return;
  }
  toast('Update prepared. Corvane Library will restart.', 'success');
  setTimeout(() => window.close(), 700);
}

export function bindUpdate() {
  $('installUpdateBtn').addEventListener('click', installUpdate);
}
