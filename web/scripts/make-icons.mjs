// Renders the application icons (a clock face on the brand green) as PNG files.
// Run once after changing the design: node scripts/make-icons.mjs
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
};

function render(size) {
  const green = [0x2f, 0x6b, 0x5a];
  const light = [0xf6, 0xf6, 0xf5];
  const rows = [];
  const c = size / 2;
  const ring = size * 0.3;
  const stroke = size * 0.08;
  const radius = size * 0.22;
  for (let y = 0; y < size; y += 1) {
    const row = [0];
    for (let x = 0; x < size; x += 1) {
      const px = x + 0.5;
      const py = y + 0.5;
      // Rounded square mask.
      const dx = Math.max(radius - px, px - (size - radius), 0);
      const dy = Math.max(radius - py, py - (size - radius), 0);
      const inside = dx * dx + dy * dy <= radius * radius;
      let colour = inside ? green : null;
      const d = Math.hypot(px - c, py - c);
      const onRing = Math.abs(d - ring) <= stroke / 2;
      const onHour = Math.abs(px - c) <= stroke / 2 && py <= c && py >= c - ring * 0.6;
      const t = ((px - c) * 0.8 + (py - c) * 0.5) / (0.8 * 0.8 + 0.5 * 0.5);
      const hx = c + 0.8 * t;
      const hy = c + 0.5 * t;
      const onMinute = t >= 0 && t <= ring * 0.55 && Math.hypot(px - hx, py - hy) <= stroke / 2;
      if (inside && (onRing || onHour || onMinute)) colour = light;
      if (colour) row.push(...colour, 255);
      else row.push(0, 0, 0, 0);
    }
    rows.push(Buffer.from(row));
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

for (const size of [192, 512])
  writeFileSync(new URL(`../public/icon-${size}.png`, import.meta.url), render(size));
