// The account dialog: the installation's cloud account as the launcher
// reports it, the username and password form, sync and the website.
import { act } from './api.js';
import { closeModal, openModal, toast } from './dialogs.js';

const $ = (id) => document.getElementById(id);

export function showAccount(state, account) {
  if (!account || typeof account !== 'object') return;
  state.account = account;
  $('accountId').textContent = account.account_id || 'CL-Acc-ID—';
  const username = $('accountUsername');
  if (document.activeElement !== username) username.value = account.username || '';
  let status;
  if (account.registered) {
    status = account.sync_error ? `Cloud sync issue: ${account.sync_error}` : 'Synced with Corvane Library Cloud';
  } else {
    status = account.sync_error ? `Pending sync: ${account.sync_error}` : 'Creating your Corvane Library cloud account…';
  }
  $('accountSyncStatus').textContent = status;
}

function openAccount(state) {
  showAccount(state, state.account || {});
  $('accountPassword').value = '';
  openModal('accountModal');
}

async function saveAccount(state) {
  const username = $('accountUsername').value.trim();
  const password = $('accountPassword').value;
  if (username.length < 3) {
    toast('Username must be at least 3 characters.', 'error');
    return;
  }
  if (password && password.length < 8) {
    toast('Password must be at least 8 characters.', 'error');
    return;
  }
  const reply = await act('/api/account', { username, password });
  if (!reply) return;
  showAccount(state, reply);
  $('accountPassword').value = '';
  toast('Corvane Library account updated.', 'success');
}

async function syncAccount(state) {
  const reply = await act('/api/account/sync');
  if (!reply) return;
  showAccount(state, reply);
  toast('Account and library synced.', 'success');
}

export function bindAccount(state) {
  $('accountBtn').addEventListener('click', () => openAccount(state));
  $('accountSave').addEventListener('click', () => saveAccount(state));
  $('accountSync').addEventListener('click', () => syncAccount(state));
  $('accountWebsite').addEventListener('click', () => act('/api/account/open'));
  for (const id of ['accountCancel', 'accountClose']) $(id).addEventListener('click', () => closeModal('accountModal'));
}
