// What the X server shows: the root window read with xwd, or the screen as a
// compositor drew it, as RGB pixels, and a PNG of it for a person to look at.
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { crc32, deflateSync } from 'node:zlib';

/** The whole screen of `display`: {width, height, rgb(x, y) -> [r, g, b]}. */
export function rootShot(display) {
  const r = spawnSync('xwd', ['-root', '-silent'], { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`xwd failed: ${r.stderr}`);
  return xwdImage(r.stdout);
}

/** The screen as the server shows it, from the framebuffer file of `startXvfb({ framebuffer: true })`. */
export function framebufferShot(file) {
  return xwdImage(readFileSync(file));
}

function xwdImage(b) {
  const field = (i) => b.readUInt32BE(i * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 2, 4, 5, 7, 11, 12].map(field);
  const [redMask, greenMask, blueMask, ncolors] = [14, 15, 16, 19].map(field);
  if (format !== 2 || (bitsPerPixel !== 24 && bitsPerPixel !== 32))
    throw new Error(`unexpected xwd image: format ${format}, ${bitsPerPixel} bits per pixel`);
  const bytes = bitsPerPixel / 8;
  const data = headerSize + ncolors * 12;
  const channel = (v, mask) => {
    const shift = Math.log2(mask & -mask);
    return ((v & mask) >>> shift) & 0xff;
  };
  const rgb = (x, y) => {
    const at = data + y * bytesPerLine + x * bytes;
    const v = byteOrder === 0 ? b.readUIntLE(at, bytes) : b.readUIntBE(at, bytes);
    return [channel(v, redMask), channel(v, greenMask), channel(v, blueMask)];
  };
  return { width, height, rgb };
}

/** The share of pixels in the rectangle for which `test([r, g, b])` holds. */
export function share(shot, { x, y, width, height }, test) {
  let hits = 0;
  let all = 0;
  for (let j = y; j < y + height; j++)
    for (let i = x; i < x + width; i++) {
      if (i < 0 || j < 0 || i >= shot.width || j >= shot.height) continue;
      all++;
      if (test(shot.rgb(i, j))) hits++;
    }
  return all ? hits / all : 0;
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
  return Buffer.concat([head, body, crc]);
}

/** Writes the shot as a PNG file. */
export function savePng(shot, file) {
  const rows = Buffer.alloc((shot.width * 3 + 1) * shot.height);
  let o = 0;
  for (let y = 0; y < shot.height; y++) {
    rows[o++] = 0;
    for (let x = 0; x < shot.width; x++) for (const c of shot.rgb(x, y)) rows[o++] = c;
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(shot.width, 0);
  ihdr.writeUInt32BE(shot.height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  writeFileSync(file, Buffer.concat([signature, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
}
