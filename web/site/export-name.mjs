// @ts-check
// The name the Export dialog suggests for the video. The whole song is the
// music file's name with the container's extension, as it always was. A
// clip adds where it starts and ends ("Song 1m15s-2m30s.mp4", "Song
// 0m30s-end.webm" when it runs to the end), so that several clips of one
// song each get a name of their own. Typed m:ss would put a colon in the
// name, which Windows and macOS refuse, so the times read 1m15s. The rest
// of a clip's name is made safe for Windows, macOS and Linux alike, since a
// file can come from any of them and be saved on any other, and kept
// within the 255 bytes their file systems allow in a name.
//
//   exportFileName   music file name, clip, container -> the suggested name

// Refused in a name on Windows (and / on every system, : on macOS), and
// control characters, which no system shows.
const kUnsafe = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;

// Windows gives these names to devices, whatever follows a dot.
const kDeviceName = /^(?:con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])$/i;

// The longest name, in UTF-8 bytes: ext4's and APFS's limit, within NTFS's
// 255 UTF-16 units too.
const kLongestName = 255;

const utf8 = new TextEncoder();

/**
 * Where a clip starts or ends, to the millisecond: 1m15s, 0m12.5s, 1h02m30s.
 * @param {number} seconds
 */
function timeInName(seconds) {
  const milliseconds = Math.round(seconds * 1000);
  const hours = Math.floor(milliseconds / 3600000);
  const minutes = Math.floor(milliseconds / 60000) % 60;
  const wholeSeconds = Math.floor(milliseconds / 1000) % 60;
  const fraction = milliseconds % 1000 === 0 ? '' : `.${String(milliseconds % 1000).padStart(3, '0').replace(/0+$/, '')}`;
  const secondsText = `${String(wholeSeconds).padStart(2, '0')}${fraction}s`;
  return hours > 0 ? `${hours}h${String(minutes).padStart(2, '0')}m${secondsText}` : `${minutes}m${secondsText}`;
}

/**
 * The song's part of a clip's name: unsafe characters become _, and what
 * would hide the file (a leading dot) or trouble it (spaces at either end,
 * a device name) goes.
 * @param {string} songName
 */
function safeSongName(songName) {
  const safe = songName.replace(kUnsafe, '_').trim().replace(/^[.\s]+/, '');
  if (safe === '') return 'gridwhirl';
  // Windows reads the name up to its first dot; without a dot of the song's
  // own, that runs on into the times, which no device is called.
  const [stem] = safe.split('.');
  return stem !== safe && kDeviceName.test(stem.trimEnd()) ? `_${safe}` : safe;
}

/**
 * The song's name cut, between characters, so that `tail` still fits.
 * @param {string} songName
 * @param {string} tail
 */
function fitted(songName, tail) {
  let budget = kLongestName - utf8.encode(tail).length;
  let kept = '';
  for (const character of songName) {
    budget -= utf8.encode(character).length;
    if (budget < 0) break;
    kept += character;
  }
  return kept.trimEnd();
}

/**
 * @param {string} musicName  the music file's name, as the browser gives it
 * @param {{ start: number, duration: number | null }} clip  seconds, as clipTimes reads the fields
 * @param {'mp4' | 'webm'} type
 * @returns {string}
 */
export function exportFileName(musicName, clip, type) {
  const songName = musicName.replace(/\.[^.]*$/, '');
  if (clip.start === 0 && clip.duration === null) return `${songName || 'gridwhirl'}.${type}`;
  const end = clip.duration === null ? 'end' : timeInName(clip.start + clip.duration);
  const tail = ` ${timeInName(clip.start)}-${end}.${type}`;
  return `${fitted(safeSongName(songName), tail)}${tail}`;
}
