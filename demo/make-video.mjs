// Records a short MP4 clip (an animated test picture) with Chromium's own
// MediaRecorder, so the demo has a video without any video tool installed.
// Usage: node make-video.mjs OUT.mp4 [seconds]
// Exits 2 when playwright-core (tests/e2e/node_modules) or an MP4 encoder is
// not available; the demo then goes on without a video.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [out, secondsText = '4'] = process.argv.slice(2);
if (!out) {
  console.error('usage: node make-video.mjs OUT.mp4 [seconds]');
  process.exit(1);
}
const seconds = Number(secondsText);
const playwrightEntry = path.resolve(import.meta.dirname, '../tests/e2e/node_modules/playwright-core/index.mjs');
if (!fs.existsSync(playwrightEntry)) {
  console.error(`no video: ${playwrightEntry} is missing (run "npm ci" in tests/e2e or build the project)`);
  process.exit(2);
}
const { chromium } = await import(pathToFileURL(playwrightEntry).href);

const browser = await chromium.launch({
  executablePath: process.env.WVQ_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
  timeout: 30000,
});
try {
  const page = await browser.newPage();
  const result = await page.evaluate(async (seconds) => {
    const type = ['video/mp4;codecs=avc1.42E01E', 'video/mp4;codecs=avc1', 'video/mp4'].find((t) =>
      MediaRecorder.isTypeSupported(t),
    );
    if (!type) return { error: 'this Chromium cannot record MP4' };
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 360;
    document.body.append(canvas);
    const ctx = canvas.getContext('2d');
    const draw = (t) => {
      const hue = Math.round((t * 90) % 360);
      ctx.fillStyle = `hsl(${hue} 60% 25%)`;
      ctx.fillRect(0, 0, 640, 360);
      ctx.fillStyle = '#facc15';
      ctx.beginPath();
      ctx.arc(80 + ((t / seconds) * 480), 180 + 90 * Math.sin(t * 4), 40, 0, 2 * Math.PI);
      ctx.fill();
      ctx.fillStyle = 'white';
      ctx.font = 'bold 40px sans-serif';
      ctx.fillText('WVQ Vexora Demo', 24, 56);
      ctx.font = '32px monospace';
      ctx.fillText(`${t.toFixed(1)} s`, 24, 336);
    };
    draw(0);
    const recorder = new MediaRecorder(canvas.captureStream(25), { mimeType: type, videoBitsPerSecond: 1_000_000 });
    const chunks = [];
    recorder.ondataavailable = (event) => event.data.size && chunks.push(event.data);
    const stopped = new Promise((resolve) => (recorder.onstop = resolve));
    recorder.start(500);
    const start = performance.now();
    await new Promise((resolve) => {
      const timer = setInterval(() => {
        const t = (performance.now() - start) / 1000;
        draw(Math.min(t, seconds));
        if (t >= seconds) {
          clearInterval(timer);
          resolve();
        }
      }, 40);
    });
    recorder.stop();
    await stopped;
    const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { type, base64: btoa(binary) };
  }, seconds);
  if (result.error) {
    console.error(`no video: ${result.error}`);
    process.exitCode = 2;
  } else {
    fs.writeFileSync(out, Buffer.from(result.base64, 'base64'));
  }
} finally {
  await browser.close();
}
