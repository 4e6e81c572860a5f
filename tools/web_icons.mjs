// The page's icons from a screenshot of the game: a square cut from the picture (left and top
// edge and side in pixels), scaled down by area averaging to each icon size, written as PNGs
// (OUT_DIR/icon-SIZE.png). scripts/web-icons makes the screenshot and calls this.
//
//   node tools/web_icons.mjs SHOT.png LEFT TOP SIDE OUT_DIR SIZE...
//
// Reads 8-bit RGB or RGBA PNGs, not interlaced (what the game's screenshots are).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

function readPng(file) {
  const b = fs.readFileSync(file);
  if (b.readUInt32BE(0) !== 0x89504e47) throw new Error(file + ': not a PNG');
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < b.length) {
    const len = b.readUInt32BE(at), type = b.toString('latin1', at + 4, at + 8), data = b.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0 || (data[9] !== 2 && data[9] !== 6)) throw new Error(file + ': not 8-bit RGB(A)');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, px = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0, up = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + up - c, pa = Math.abs(p - a), pb = Math.abs(p - up), pc = Math.abs(p - c);
      const pred = [0, a, up, (a + up) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? up : c][f];
      row[i] = (src[i] + pred) & 255;
    }
    for (let x = 0; x < width; x++)
      for (let k = 0; k < 4; k++) px[(y * width + x) * 4 + k] = k < channels ? row[x * channels + k] : 255;
    [prev, row] = [row, prev];
  }
  return { width, height, px };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  let c = 0xffffffff;
  for (const byte of Buffer.concat([head.subarray(4), data])) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE((c ^ 0xffffffff) >>> 0);
  return Buffer.concat([head, data, crc]);
}
function writePng(file, size, px) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;
  ihdr[9] = 2; // RGB: icons are opaque
  const raw = Buffer.alloc(size * (size * 3 + 1));
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++)
      for (let k = 0; k < 3; k++) raw[y * (size * 3 + 1) + 1 + x * 3 + k] = px[(y * size + x) * 4 + k];
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]));
}

const [shot, leftArg, topArg, sideArg, outDir, ...sizes] = process.argv.slice(2);
if (!shot || !outDir || !sizes.length) {
  console.error('usage: web_icons.mjs SHOT.png LEFT TOP SIDE OUT_DIR SIZE...');
  process.exit(2);
}
const img = readPng(shot);
const [left, top, side] = [leftArg, topArg, sideArg].map(Number);
if (![left, top, side].every(Number.isInteger) || left < 0 || top < 0 || side < 1 || left + side > img.width ||
    top + side > img.height) {
  console.error(`web_icons: the square ${left},${top} side ${side} is not inside the ${img.width} x ${img.height} shot`);
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
for (const s of sizes.map(Number)) {
  const out = Buffer.alloc(s * s * 4);
  for (let y = 0; y < s; y++)
    for (let x = 0; x < s; x++) {
      // The source pixels this one covers, each weighted by how much of it lies inside.
      const x0 = (x * side) / s, x1 = ((x + 1) * side) / s, y0 = (y * side) / s, y1 = ((y + 1) * side) / s;
      const acc = [0, 0, 0];
      let w = 0;
      for (let sy = Math.floor(y0); sy < Math.ceil(y1); sy++)
        for (let sx = Math.floor(x0); sx < Math.ceil(x1); sx++) {
          const wy = Math.min(y1, sy + 1) - Math.max(y0, sy), wx = Math.min(x1, sx + 1) - Math.max(x0, sx);
          const i = ((top + sy) * img.width + left + sx) * 4;
          for (let k = 0; k < 3; k++) acc[k] += img.px[i + k] * wx * wy;
          w += wx * wy;
        }
      for (let k = 0; k < 3; k++) out[(y * s + x) * 4 + k] = Math.round(acc[k] / w);
    }
  writePng(path.join(outDir, `icon-${s}.png`), s, out);
}
console.log(`web_icons: ${sizes.length} icons in ${outDir}`);
