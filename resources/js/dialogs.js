// Dialogs and toasts. An open dialog makes the rest of the page inert and
// keeps Tab and Shift+Tab inside itself; closing it gives focus back to
// whatever opened it.
const TOAST_MS = 3300;
const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';
const openStack = [];
const $ = (id) => document.getElementById(id);

export function toast(message, kind = 'info') {
  const el = document.createElement('div');
  el.className = `toast ${kind}`;
  if (kind === 'error') el.setAttribute('role', 'alert');
  el.textContent = message;
  $('toastContainer').appendChild(el);
  setTimeout(() => el.remove(), TOAST_MS);
}

export const isOpen = (id) => !$(id).classList.contains('hidden');

export function openModal(id) {
  const overlay = $(id);
  if (isOpen(id)) return;
  openStack.push({ id, returnFocus: document.activeElement });
  overlay.classList.remove('hidden');
  $('app').inert = true;
  const first = overlay.querySelector('.modal-actions .btn-primary, .modal-actions .btn-danger') || overlay.querySelector(FOCUSABLE);
  first?.focus();
}

export function closeModal(id) {
  if (!isOpen(id)) return;
  $(id).classList.add('hidden');
  const index = openStack.findIndex((entry) => entry.id === id);
  const [entry] = index >= 0 ? openStack.splice(index, 1) : [null];
  if (openStack.length === 0) $('app').inert = false;
  if (entry && entry.returnFocus && document.contains(entry.returnFocus)) entry.returnFocus.focus();
}

export const anyModalOpen = () => openStack.length > 0;

export function trapFocus(event) {
  if (!openStack.length) return;
  const overlay = $(openStack[openStack.length - 1].id);
  const items = [...overlay.querySelectorAll(FOCUSABLE)].filter((el) => el.offsetParent !== null);
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (!overlay.contains(document.activeElement)) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}
