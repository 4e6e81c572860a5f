// A small static file server for the browser build: 127.0.0.1 only, the right content types for
// .wasm and .data, nothing outside the served folder, no caching (a rebuilt page is seen at once).
//
//   node web/serve.mjs DIR [PORT]     prints "serving http://127.0.0.1:PORT/chainrunner.html"
//
// PORT 0 (the default) takes any free port. Also importable: serve(dir, port) -> {url, close()}.
import http from 'node:http';
import fs from 'node:fs';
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
};

export function serve(dir, port = 0) {
  const root = fs.realpathSync(dir);
  const server = http.createServer((req, res) => {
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
    let file;
    try {
      file = fs.realpathSync(path.join(root, path.normalize(rel)));
    } catch {
      res.writeHead(404).end('not found');
      return;
    }
    if ((file !== root && !file.startsWith(root + path.sep)) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Content-Length': fs.statSync(file).size,
      'Cache-Control': 'no-store',
    });
    if (req.method === 'HEAD') res.end();
    else fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/chainrunner.html`;
      resolve({ url, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === fs.realpathSync(process.argv[1])) {
  const dir = process.argv[2];
  if (!dir || !fs.existsSync(path.join(dir, 'chainrunner.html'))) {
    console.error('serve: no chainrunner.html in ' + (dir || '(no folder given)'));
    process.exit(2);
  }
  const { url } = await serve(dir, Number(process.argv[3] || 0));
  console.log('serving ' + url);
}
