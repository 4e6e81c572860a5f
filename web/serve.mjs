// A small static file server for the browser build: the right content types for .wasm, .data and
// the manifest, nothing outside the served folder, and what web/pack.mjs compressed sent
// compressed (brotli or gzip, as the browser accepts). Every answer must be revalidated
// (no-cache with an ETag): a rebuilt page is seen at once, and a file the browser already has
// costs a 304, not a second download (the service worker's install relies on that).
//
//   node web/serve.mjs DIR [PORT]     prints "serving http://HOST:PORT/chainrunner.html"
//
// It listens on 127.0.0.1 unless HOST says otherwise (HOST=0.0.0.0 for a phone on the same
// network). With TLS_CERT and TLS_KEY (PEM files) it serves HTTPS: a phone installs the page and
// runs its service worker only from a secure origin (https, or localhost through a forwarded
// port). PORT 0 (the default) takes any free port. Also importable: serve(dir, port, options) ->
// {url, close()}, options {host, cert, key}.
import http from 'node:http';
import https from 'node:https';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};

// The accepted encodings of a request, best first, that have a file beside the plain one.
function encodingFor(req, file, stat) {
  const accepted = String(req.headers['accept-encoding'] || '');
  for (const [name, ext] of [['br', '.br'], ['gzip', '.gz']]) {
    if (!new RegExp(`(^|[ ,])${name}(?!;q=0(\\.0*)?([ ,]|$))`).test(accepted)) continue;
    try {
      const packed = fs.statSync(file + ext);
      if (packed.isFile() && packed.mtimeMs >= stat.mtimeMs) return { name, file: file + ext, size: packed.size };
    } catch {}
  }
  return null;
}

export function serve(dir, port = 0, options = {}) {
  const root = fs.realpathSync(dir);
  const host = options.host || '127.0.0.1';
  const handler = (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405).end();
      return;
    }
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (rel === '/') rel = '/chainrunner.html';
    // Resolve links too, so nothing outside the folder is ever read.
    let file, stat;
    try {
      file = fs.realpathSync(path.join(root, path.normalize(rel)));
      stat = fs.statSync(file);
    } catch {
      res.writeHead(404).end('not found');
      return;
    }
    if ((file !== root && !file.startsWith(root + path.sep)) || !stat.isFile()) {
      res.writeHead(404).end('not found');
      return;
    }
    const encoding = encodingFor(req, file, stat);
    const etag = `"${stat.size.toString(36)}-${Math.floor(stat.mtimeMs).toString(36)}${encoding ? '-' + encoding.name : ''}"`;
    const headers = {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: etag,
      Vary: 'Accept-Encoding',
    };
    if (String(req.headers['if-none-match'] || '').split(/\s*,\s*/).includes(etag)) {
      res.writeHead(304, headers).end();
      return;
    }
    if (encoding) headers['Content-Encoding'] = encoding.name;
    headers['Content-Length'] = encoding ? encoding.size : stat.size;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') res.end();
    else fs.createReadStream(encoding ? encoding.file : file).pipe(res);
  };
  const tls = options.cert && options.key;
  const server = tls
    ? https.createServer({ cert: fs.readFileSync(options.cert), key: fs.readFileSync(options.key) }, handler)
    : http.createServer(handler);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      // On every interface: show the address a phone on the same network would use.
      const lan = Object.values(os.networkInterfaces()).flat().find((a) => a && a.family === 'IPv4' && !a.internal);
      const shown = host === '0.0.0.0' || host === '::' ? (lan ? lan.address : 'this-machine')
        : host.includes(':') ? `[${host}]` : host;
      const url = `${tls ? 'https' : 'http'}://${shown}:${server.address().port}/chainrunner.html`;
      resolve({ url, close: () => new Promise((done) => { server.closeAllConnections?.(); server.close(done); }) });
    });
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === fs.realpathSync(process.argv[1])) {
  const dir = process.argv[2];
  if (!dir || !fs.existsSync(path.join(dir, 'chainrunner.html'))) {
    console.error('serve: no chainrunner.html in ' + (dir || '(no folder given)'));
    process.exit(2);
  }
  if (!process.env.TLS_CERT !== !process.env.TLS_KEY) {
    console.error('serve: TLS_CERT and TLS_KEY go together');
    process.exit(2);
  }
  const { url } = await serve(dir, Number(process.argv[3] || 0),
    { host: process.env.HOST, cert: process.env.TLS_CERT, key: process.env.TLS_KEY });
  console.log('serving ' + url);
}
