// Every call of the launcher's API goes through here: the session token from
// the page address rides along in a header, and failures become errors with a
// message for the user.
export const token = new URLSearchParams(location.search).get('token') || '';

export async function request(path, { method = 'GET', body } = {}) {
  const init = { method, headers: { 'X-Corvane-Token': token }, cache: 'no-store' };
  if (body !== undefined) {
    if (typeof body === 'string') {
      init.body = body;
    } else {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
  }
  const res = await fetch(path, init);
  // A body that is not a JSON object (an error page of a proxy, a crash
  // message) counts as an empty object.
  let data = {};
  try {
    const parsed = JSON.parse(await res.text());
    if (parsed && typeof parsed === 'object') data = parsed;
  } catch {
    data = {};
  }
  if (!res.ok) throw new Error(typeof data.error === 'string' && data.error ? data.error : `Request failed (${res.status})`);
  return data;
}

export const post = (path, body) => request(path, { method: 'POST', body });

// Pictures cannot send headers, so their address carries the token.
export function assetURL(id, kind) {
  return `/api/asset?id=${encodeURIComponent(id)}&kind=${kind}&token=${encodeURIComponent(token)}`;
}
