// The system the launcher runs on, told in one place for every module. The
// page is always shown by a browser on the launcher's own computer, so the
// browser's system is the launcher's.
export const SYSTEM = /Windows/.test(navigator.userAgent) ? 'windows' : 'linux';

export const onWindows = () => SYSTEM === 'windows';

// Removes the parts of the page written for the other system (marked
// data-system="windows" or "linux"; unmarked parts belong to both), so that
// the rest of the page, its counts and its keyboard order see only this
// system's launchers and texts. The style sheet keeps marked parts unseen
// until the root carries the system.
export function keepThisSystemOnly() {
  for (const el of document.querySelectorAll('[data-system]')) {
    if (el.dataset.system !== SYSTEM) el.remove();
  }
  document.documentElement.dataset.system = SYSTEM;
}
