// "Export video" into a chosen file, in chromium: headless chromium has no
// file picker, so each page gets a showSaveFilePicker that hands out a file
// of the origin's private file system, whose writable streams as a real
// chosen file's does. A finished export leaves a whole video there; a
// storage quota reached, a cancel and a tab closed half way leave nothing
// that looks whole (the file keeps what it held: nothing), with a plain
// message where the page is still there, and the page goes on working.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { musicWav } from '../music-wav.mjs';

/** @typedef {import('./page-use-tests.mjs').Harness} Harness */

const statusOf = (page) => page.evaluate(() => document.querySelector('#export-dialog [role=status]').textContent);

// The picker, in the page: a file of the private file system by the name in
// globalThis.pickName, written through a stream that counts the bytes it
// passes on (globalThis.bytesWritten) and, past globalThis.quotaBytes,
// fails as a full disk's does (and, as a real file stream does then, drops
// what it was writing). Closing the stream commits the file, as a chosen
// file's does.
function installPicker(page) {
  return page.evaluate(() => {
    window.showSaveFilePicker = async () => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle(globalThis.pickName, { create: true });
      const quota = globalThis.quotaBytes ?? Infinity;
      globalThis.bytesWritten = 0;
      return {
        name: handle.name,
        createWritable: async () => {
          const real = await handle.createWritable();
          return new WritableStream({
            async write(chunk) {
              const bytes = chunk.data?.byteLength ?? chunk.byteLength ?? 0;
              if (globalThis.bytesWritten + bytes > quota) {
                await real.abort();
                throw new DOMException('the quota was reached', 'QuotaExceededError');
              }
              await real.write(chunk);
              globalThis.bytesWritten += bytes;
            },
            close: () => real.close(),
            abort: (reason) => real.abort(reason),
          });
        },
      };
    };
  });
}

// Until the export has written into the file: stopping it after that is
// what could leave a part of a video there.
const waitForBytes = (page) => page.waitForFunction(() => globalThis.bytesWritten > 0, { timeout: 120000, polling: 50 });

// The private file system's files: name -> bytes held.
function privateFiles(page) {
  return page.evaluate(async () => {
    const found = {};
    for await (const [name, handle] of (await navigator.storage.getDirectory()).entries()) {
      if (handle.kind === 'file') found[name] = (await handle.getFile()).size;
    }
    return found;
  });
}

async function openWithPicker(h, music) {
  const page = await h.open('/index.html');
  await h.waitForWhirl(page);
  await installPicker(page);
  await page.click('#export');
  await page.waitForSelector('#export-dialog[open]');
  await (await page.$('#export-dialog input[type=file]')).uploadFile(music);
  return page;
}

async function startExport(page, { name, container, size, fps, quotaBytes }) {
  await page.evaluate((pickName, quota) => {
    globalThis.pickName = pickName;
    globalThis.quotaBytes = quota ?? undefined;
  }, name, quotaBytes ?? null);
  await page.select('#export-dialog select[name=container]', container);
  await page.select('#export-dialog select[name=size]', size);
  await page.select('#export-dialog select[name=fps]', fps);
  const before = await statusOf(page);
  const [start] = await page.$$('#export-dialog p button');
  await start.click();
  // Under way once the last export's word is gone.
  await page.waitForFunction((last) => document.querySelector('#export-dialog [role=status]').textContent !== last, { timeout: 30000 }, before);
}

const waitForStatus = (page, pattern, timeout) =>
  page.waitForFunction((source) => new RegExp(source).test(document.querySelector('#export-dialog [role=status]').textContent), { timeout }, pattern.source).catch(() => {});

// Ways an export into a file stops before it is whole, and what the page
// says. The muxer writes an MP4 in 16 MiB pieces once each is whole (the
// first, with the header, last), so the cancel waits for the second of a
// 1080p60 MP4 of 30 s of music (about 100 MiB in all, the second piece a
// third of the way).
const kInterruptions = [
  { name: 'quota.webm', container: 'webm', size: '0', fps: '30', quotaBytes: 200000, interrupt: async () => {}, says: /storage is full, so the video could not be saved/ },
  {
    name: 'cancelled.mp4',
    container: 'mp4',
    size: '1',
    fps: '60',
    long: true,
    interrupt: async (page) => {
      await waitForBytes(page);
      const [, cancel] = await page.$$('#export-dialog p button');
      await cancel.click();
    },
    says: /cancelled; nothing was saved/,
  },
];

/** @param {Harness} h */
export async function exportToAChosenFile(h) {
  const music = join(h.workDir, 'music-file-export.wav');
  writeFileSync(music, musicWav(10, 44100));
  const longMusic = join(h.workDir, 'long-music-file-export.wav');
  writeFileSync(longMusic, musicWav(30, 44100));
  const page = await openWithPicker(h, music);

  for (const interruption of kInterruptions) {
    await (await page.$('#export-dialog input[type=file]')).uploadFile(interruption.long ? longMusic : music);
    await startExport(page, interruption);
    await interruption.interrupt(page);
    await waitForStatus(page, /Done|could not|cancelled/, 120000);
    const status = await statusOf(page);
    const held = (await privateFiles(page))[interruption.name];
    h.check(interruption.says.test(status), `${interruption.name}: a plain message (${status})`);
    h.check(!held, `and nothing half-written is left in the chosen file (it holds ${held ?? 0} bytes)`);
  }

  // The page goes on working: the same dialog then streams a whole video.
  await (await page.$('#export-dialog input[type=file]')).uploadFile(music);
  await startExport(page, { name: 'whole.webm', container: 'webm', size: '0', fps: '30' });
  await waitForStatus(page, /Done|could not|cancelled/, 120000);
  const status = await statusOf(page);
  const bytes = await page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('whole.webm')).getFile();
    const data = new Uint8Array(await file.arrayBuffer());
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(binary);
  });
  const file = join(h.workDir, 'whole.webm');
  writeFileSync(file, Buffer.from(bytes, 'base64'));
  let probe = {};
  try {
    probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_format', '-show_streams', '-of', 'json', file]).toString());
  } catch {
    // not a video: the check below says so
  }
  const duration = Number(probe.format?.duration);
  const streams = (probe.streams ?? []).map((stream) => stream.codec_name).join(',');
  h.check(/saved as "music-file-export\.webm"/.test(status) && streams === 'vp9,opus' && duration >= 10 && duration <= 10.021,
    `after those, an export streams a whole video into the chosen file (${status}; ${streams}, ${duration} s)`);
  await page.close();

  // A tab closed half way: the next page of the site finds the file as it was.
  const closing = await openWithPicker(h, longMusic);
  await startExport(closing, { name: 'closed.mp4', container: 'mp4', size: '1', fps: '60' });
  await waitForBytes(closing);
  const during = await statusOf(closing);
  await closing.close();
  const after = await h.open('/index.html');
  const left = await privateFiles(after);
  h.check(/Frame \d+ of/.test(during) && !left['closed.mp4'],
    `a tab closed mid-export (at "${during}") leaves nothing half-written in the chosen file (${JSON.stringify(left)})`);
  await after.close();
}
