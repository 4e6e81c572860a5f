// The build's last step for the page: copies the manifest and icons next to the linked page,
// writes the service worker with this build's name and file digests, and compresses what the
// server sends (gzip and brotli beside each file; web/serve.mjs picks one by Accept-Encoding).
// Prints what a first visit downloads, plain and compressed, and writes it to size-report.json.
//
//   node web/pack.mjs BUILD_DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out || !fs.existsSync(path.join(out, 'chainrunner.html'))) {
  console.error('pack: no chainrunner.html in ' + (out || '(no folder given)'));
  process.exit(2);
}

fs.mkdirSync(path.join(out, 'icons'), { recursive: true });
fs.copyFileSync(path.join(here, 'manifest.webmanifest'), path.join(out, 'manifest.webmanifest'));
const icons = fs.readdirSync(path.join(here, 'icons')).filter((f) => f.endsWith('.png')).sort();
for (const f of icons) fs.copyFileSync(path.join(here, 'icons', f), path.join(out, 'icons', f));

// Everything the page needs to start; the service worker caches exactly this.
const files = ['chainrunner.html', 'chainrunner.js', 'chainrunner.wasm', 'chainrunner.data', 'manifest.webmanifest',
  ...icons.map((f) => 'icons/' + f)];
const digests = {};
for (const f of files) digests[f] = crypto.createHash('sha256').update(fs.readFileSync(path.join(out, f))).digest('hex');
const version = crypto.createHash('sha256').update(JSON.stringify(digests)).digest('hex').slice(0, 16);
const template = fs.readFileSync(path.join(here, 'sw.js'), 'utf8');
const build = JSON.stringify({ version, files: digests });
const sw = template.replace(/\/\*BUILD\*\/[^]*?\/\*END\*\//, build);
if (sw === template) throw new Error('pack: web/sw.js has no build marker');
fs.writeFileSync(path.join(out, 'sw.js'), sw);

// Compressed copies, made only when the file changed (brotli at its best setting takes seconds).
const compressible = /\.(html|js|wasm|data|webmanifest|json)$/;
const report = { version, files: {}, total: { bytes: 0, gzip: 0, br: 0, sent: 0 } };
for (const f of [...files, 'sw.js']) {
  const file = path.join(out, f);
  const bytes = fs.statSync(file).size;
  const entry = { bytes, gzip: bytes, br: bytes };
  if (compressible.test(f)) {
    const body = fs.readFileSync(file);
    for (const [ext, make] of [
      ['gz', () => zlib.gzipSync(body, { level: 9 })],
      ['br', () => zlib.brotliCompressSync(body, { params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 24,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: body.length } })],
    ]) {
      const packed = file + '.' + ext;
      if (!fs.existsSync(packed) || fs.statSync(packed).mtimeMs < fs.statSync(file).mtimeMs)
        fs.writeFileSync(packed, make());
      entry[ext === 'gz' ? 'gzip' : 'br'] = fs.statSync(packed).size;
    }
  }
  entry.sent = Math.min(entry.bytes, entry.gzip, entry.br);
  report.files[f] = entry;
  for (const k of Object.keys(report.total)) report.total[k] += entry[k];
}
fs.writeFileSync(path.join(out, 'size-report.json'), JSON.stringify(report, null, 2) + '\n');
const mb = (n) => (n / 1048576).toFixed(2) + ' MiB';
console.log(`pack: build ${version}; a first visit is ${mb(report.total.bytes)} plain, ` +
            `${mb(report.total.sent)} as sent (brotli)`);
