'use strict';
// Keeps the launcher alive while this page is open and shows that it answers.
(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const statusLine = document.getElementById('status');

  const api = (path, method = 'GET') =>
    fetch(path, { method, headers: { 'X-Corvane-Token': token } }).then((res) => {
      if (!res.ok) throw new Error(`Request failed (${res.status})`);
      return res.json();
    });

  const heartbeat = () => api('/api/heartbeat', 'POST').catch(() => {});
  heartbeat();
  setInterval(heartbeat, 2000);

  api('/api/bootstrap')
    .then((data) => {
      statusLine.textContent = `Version ${data.version} · ${data.games.length} games in the library`;
    })
    .catch((err) => {
      statusLine.textContent = err.message;
    });
})();
