// A static server for the page's tests of a flaky network: it serves a
// folder on 127.0.0.1 until told to hang, and from then on it takes every
// connection and request and never answers. `replace` serves other bytes
// for one path, as a new version of the page would bring. With `isolated`,
// every answer carries the headers that make the page cross-origin
// isolated, as a server may be set up to send.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { extname, join, normalize } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
  '.wasm': 'application/wasm',
};

const isolation = { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };

export async function serve(folder, { isolated = false } = {}) {
  let hanging = false;
  const replaced = new Map();
  const sockets = new Set();
  const server = createServer(async (request, response) => {
    if (hanging) return;
    const path = new URL(request.url, 'http://localhost').pathname;
    const file = path === '/' ? '/index.html' : normalize(path);
    try {
      const body = replaced.get(file) ?? await readFile(join(folder, file));
      response.writeHead(200, {
        'content-type': types[extname(file)] ?? 'application/octet-stream',
        ...(isolated ? isolation : {}),
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    hang() { hanging = true; },
    replace(path, body) { replaced.set(path, body); },
    async close() {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}
