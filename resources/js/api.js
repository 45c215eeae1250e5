// Every call of the launcher's API goes through here: the session token from
// the page address rides along in a header, and failures become errors with a
// message for the user.
import { toast } from './dialogs.js';

export const token = new URLSearchParams(location.search).get('token') || '';

function readBody(text) {
  // A body that is not a JSON object (an error page of a proxy, a crash
  // message) counts as an empty object.
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}

function failure(res, data) {
  return new Error(typeof data.error === 'string' && data.error ? data.error : `Request failed (${res.status})`);
}

export async function request(path, { method = 'GET', body } = {}) {
  const init = { method, headers: { 'X-Corvane-Token': token }, cache: 'no-store' };
  if (body !== undefined) {
    if (typeof body === 'string') {
      init.body = body;
    } else if (body instanceof Blob) {
      init.headers['Content-Type'] = 'application/octet-stream';
      init.body = body;
    } else {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
  }
  const res = await fetch(path, init);
  const data = readBody(await res.text());
  if (!res.ok) throw failure(res, data);
  return data;
}

export const post = (path, body) => request(path, { method: 'POST', body });

// A GET that names the version of the answer the page already holds. The
// launcher answers 304 without a body when nothing changed, so an idle poll
// neither downloads nor parses the library. Resolves to null for "not
// changed", else to the answer and its tag (empty when the launcher sends
// none, and then every poll is a full answer).
export async function requestIfChanged(path, tag) {
  const headers = { 'X-Corvane-Token': token };
  if (tag) headers['If-None-Match'] = tag;
  const res = await fetch(path, { headers, cache: 'no-store' });
  if (res.status === 304) return null;
  const data = readBody(await res.text());
  if (!res.ok) throw failure(res, data);
  return { data, tag: res.headers.get('ETag') || '' };
}

// The widths the launcher scales pictures to. A few fixed steps, so that the
// cards of a grid share one variant and the browser's cache hits.
const PICTURE_STEPS = [240, 360, 480, 720, 960, 1440];

// The step for a picture drawn this many CSS pixels wide on this screen;
// null when it is drawn wider than the largest step (the stored picture).
export function pictureStep(cssWidth) {
  const pixels = Math.ceil(cssWidth * (window.devicePixelRatio || 1));
  return PICTURE_STEPS.find((step) => step >= pixels) ?? null;
}

// Pictures cannot send headers, so their address carries the token. With a
// width, the launcher answers with the picture no wider than that.
export function assetURL(id, kind, width = null) {
  const scaled = width ? `&width=${width}` : '';
  return `/api/asset?id=${encodeURIComponent(id)}&kind=${kind}${scaled}&token=${encodeURIComponent(token)}`;
}

// A user's action: the request, and on failure its message in an error toast.
// Resolves to the answer, or to null when the request failed.
export async function act(path, body) {
  try {
    return await post(path, body);
  } catch (err) {
    toast(err.message, 'error');
    return null;
  }
}
