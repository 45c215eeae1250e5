// The user's own entries: the dialog that adds a game no scan finds or edits
// any entry (name, program, arguments, working folder, pictures), and the
// launcher's folder browser for choosing the program.
import { post, request } from './api.js';
import { closeModal, openModal, toast } from './dialogs.js';
import { refreshStatusSoon } from './polling.js';

const $ = (id) => document.getElementById(id);

// The entry being edited; null while adding.
let editing = null;
// What the edit dialog was opened with, so that only what the user changed is sent as theirs.
let opened = null;

function showError(message) {
  $('entryError').textContent = message || '';
}

function fill(values) {
  $('entryName').value = values.name || '';
  $('entryProgram').value = values.program || '';
  $('entryArgs').value = values.arguments || '';
  $('entryStartIn').value = values.start_in || '';
  $('entryBanner').value = '';
  $('entryLogo').value = '';
  showError('');
}

// Whether the desktop has a file dialog of its own, asked once.
let systemDialog = null;
async function offerSystemDialog() {
  if (systemDialog === null) {
    try {
      systemDialog = !!(await request('/api/file-dialog')).available;
    } catch {
      systemDialog = false;
    }
  }
  $('entrySystemDialog').classList.toggle('hidden', !systemDialog);
}

async function chooseWithSystemDialog() {
  const typed = $('entryProgram').value.trim();
  const slash = Math.max(typed.lastIndexOf('/'), typed.lastIndexOf('\\'));
  const button = $('entrySystemDialog');
  button.disabled = true;
  try {
    const reply = await post('/api/file-dialog', { start: slash > 0 ? typed.slice(0, slash) : '' });
    if (reply.path) $('entryProgram').value = reply.path;
  } catch (err) {
    showError(err.message);
  } finally {
    button.disabled = false;
    $('entryProgram').focus();
  }
}

export function openAddEntry() {
  editing = null;
  opened = null;
  fill({});
  $('entryTitle').textContent = 'Add a game';
  $('entrySubmit').textContent = 'Add';
  $('entryName').placeholder = 'Taken from the program when left empty';
  $('entryLogoField').classList.add('hidden');
  $('entryReset').classList.add('hidden');
  offerSystemDialog();
  openModal('entryModal');
  $('entryName').focus();
}

export async function openEditEntry(page, id) {
  let values;
  try {
    values = await request(`/api/games/edit?id=${encodeURIComponent(id)}`);
  } catch (err) {
    toast(err.message, 'error');
    return;
  }
  editing = id;
  opened = values;
  fill(values);
  $('entryTitle').textContent = `Edit ${values.name}`;
  $('entrySubmit').textContent = 'Save';
  $('entryName').placeholder = '';
  $('entryLogoField').classList.remove('hidden');
  $('entryReset').classList.toggle('hidden', !values.can_reset);
  offerSystemDialog();
  openModal('entryModal');
  $('entryName').focus();
}

// The chosen picture's upload name, or '' when none was chosen.
async function upload(input) {
  const file = input.files && input.files[0];
  if (!file) return '';
  const reply = await post('/api/pictures', file);
  return reply.picture || '';
}

async function submit(page) {
  const button = $('entrySubmit');
  if (button.disabled) return;
  showError('');
  button.disabled = true;
  try {
    const body = {
      name: $('entryName').value.trim(),
      program: $('entryProgram').value.trim(),
      arguments: $('entryArgs').value.trim(),
      start_in: $('entryStartIn').value.trim(),
    };
    if (!editing && !body.program) throw new Error('Choose the program that starts the game.');
    if (editing && !body.name) throw new Error('Give the game a name.');
    body.banner = await upload($('entryBanner'));
    if (editing) body.logo = await upload($('entryLogo'));
    let name = body.name;
    if (editing) {
      await post('/api/games/edit', { id: editing, ...body });
    } else {
      const reply = await post('/api/games/add', body);
      name = reply.name || name;
      page.state.selectedId = reply.id;
    }
    closeModal('entryModal');
    toast(editing ? `${name} saved.` : `${name} added to your library.`, 'success');
    refreshStatusSoon(page);
  } catch (err) {
    showError(err.message);
  } finally {
    button.disabled = false;
  }
}

async function resetEntry(page) {
  if (!editing) return;
  try {
    await post('/api/games/reset', { id: editing });
  } catch (err) {
    showError(err.message);
    return;
  }
  closeModal('entryModal');
  toast(`${opened ? opened.name : 'The entry'} is back to what the scan found.`, 'success');
  refreshStatusSoon(page);
}

// ---- the folder browser ----

function browseButton(entry) {
  const item = document.createElement('li');
  const button = document.createElement('button');
  button.type = 'button';
  button.className = entry.folder ? 'browse-item browse-folder' : 'browse-item browse-program';
  button.dataset.path = entry.path;
  if (entry.folder) button.dataset.folder = '';
  const icon = document.createElement('span');
  icon.className = entry.folder ? 'browse-icon browse-folder-icon' : 'browse-icon';
  icon.setAttribute('aria-hidden', 'true');
  icon.textContent = entry.folder ? '' : '▶';
  const label = document.createElement('span');
  label.textContent = entry.name;
  button.append(icon, label);
  button.setAttribute('aria-label', entry.folder ? `Folder ${entry.name}` : `Program ${entry.name}`);
  item.append(button);
  return item;
}

async function browse(path) {
  let listing;
  try {
    listing = await request(`/api/browse?path=${encodeURIComponent(path || '')}`);
  } catch (err) {
    $('browseNote').textContent = err.message;
    return;
  }
  const roots = $('browseRoots');
  roots.replaceChildren(...(listing.roots || []).map((root) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-secondary browse-root';
    button.dataset.path = root.path;
    button.dataset.folder = '';
    button.textContent = root.name;
    return button;
  }));
  $('browsePath').textContent = listing.path || 'Places';
  $('browseUp').disabled = !listing.path;
  $('browseUp').dataset.path = listing.parent || '';
  const entries = listing.entries || [];
  $('browseList').replaceChildren(...entries.map(browseButton));
  const programs = entries.filter((e) => !e.folder).length;
  const count = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  $('browseNote').textContent = listing.truncated
    ? `Only the first ${entries.length} entries are shown.`
    : entries.length === 0 ? 'No folders or programs here.'
      : `${count(entries.length - programs, 'folder', 'folders')}, ${count(programs, 'program', 'programs')}`;
  const first = $('browseList').querySelector('button');
  (first || $('browseCancel')).focus();
}

function openBrowser() {
  openModal('browseModal');
  const typed = $('entryProgram').value.trim();
  // Start where the typed program is, else at the places to start from.
  const slash = Math.max(typed.lastIndexOf('/'), typed.lastIndexOf('\\'));
  browse(slash > 0 ? typed.slice(0, slash) || '/' : '');
}

function choose(button) {
  if (button.hasAttribute('data-folder')) {
    browse(button.dataset.path);
    return;
  }
  $('entryProgram').value = button.dataset.path;
  closeModal('browseModal');
  $('entryProgram').focus();
}

export function bindEntries(page) {
  $('addGameBtn').addEventListener('click', openAddEntry);
  $('heroEdit').addEventListener('click', () => page.state.selectedId && openEditEntry(page, page.state.selectedId));
  $('entrySubmit').addEventListener('click', () => submit(page));
  // Enter in a text field adds or saves, as in any form.
  $('entryForm').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.target.tagName !== 'INPUT' || event.target.type === 'file') return;
    event.preventDefault();
    submit(page);
  });
  $('entryForm').addEventListener('submit', (event) => event.preventDefault());
  $('entryReset').addEventListener('click', () => resetEntry(page));
  for (const id of ['entryCancel', 'entryClose']) $(id).addEventListener('click', () => closeModal('entryModal'));
  $('entryBrowse').addEventListener('click', openBrowser);
  $('entrySystemDialog').addEventListener('click', chooseWithSystemDialog);
  $('browseUp').addEventListener('click', () => browse($('browseUp').dataset.path));
  for (const id of ['browseCancel', 'browseClose']) $(id).addEventListener('click', () => closeModal('browseModal'));
  for (const id of ['browseList', 'browseRoots']) {
    $(id).addEventListener('click', (event) => {
      const button = event.target.closest('button[data-path]');
      if (button) choose(button);
    });
  }
}
