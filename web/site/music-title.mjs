// @ts-check
// A music file's title tag, read from its first bytes, for the track line:
// the Vorbis comments of Ogg (Vorbis and Opus) and FLAC files and the ID3v2
// frame of MP3 files. Anything else, or a tag that does not read cleanly,
// gives null and the page shows the file's name.

// Tags sit at the start of these files; cover art can make them long, and
// the title comes before it in the files we met.
const kHeadBytes = 256 * 1024;

/**
 * The title tag of a music file, or null.
 * @param {Blob} file
 * @returns {Promise<string | null>}
 */
export async function readTitle(file) {
  try {
    return titleFromHead(new Uint8Array(await file.slice(0, kHeadBytes).arrayBuffer()));
  } catch {
    return null;
  }
}

/**
 * The title tag in a file's first bytes, or null, whatever the bytes hold.
 * @param {Uint8Array} bytes
 * @returns {string | null}
 */
export function titleFromHead(bytes) {
  try {
    return findTitle(bytes);
  } catch {
    // A length that runs past the bytes read, or text that is not UTF-8.
    return null;
  }
}

/** @param {Uint8Array} bytes */
function findTitle(bytes) {
  /** @param {number} at @param {number} length */
  const text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  if (text(0, 3) === 'ID3') return id3Title(bytes);
  if (text(0, 4) === 'fLaC') return flacTitle(bytes);
  if (text(0, 4) === 'OggS') {
    for (const marker of ['\x03vorbis', 'OpusTags']) {
      const at = find(bytes, marker);
      if (at >= 0) return commentTitle(bytes, at + marker.length);
    }
  }
  return null;
}

/**
 * @param {Uint8Array} bytes
 * @param {string} marker
 */
function find(bytes, marker) {
  const codes = [...marker].map((c) => c.charCodeAt(0));
  outer: for (let i = 0; i + codes.length <= bytes.length; i++) {
    for (let j = 0; j < codes.length; j++) if (bytes[i + j] !== codes[j]) continue outer;
    return i;
  }
  return -1;
}

/**
 * A Vorbis comment block from `at`: vendor, count, then "KEY=value" strings.
 * @param {Uint8Array} bytes
 * @param {number} at
 */
function commentTitle(bytes, at) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  let p = at + 4 + view.getUint32(at, true);
  const count = view.getUint32(p, true);
  p += 4;
  for (let i = 0; i < count && p + 4 <= bytes.length; i++) {
    const length = view.getUint32(p, true);
    if (p + 4 + length > bytes.length) return null;
    const comment = utf8.decode(bytes.subarray(p + 4, p + 4 + length));
    if (/^title=/i.test(comment)) return comment.slice(6);
    p += 4 + length;
  }
  return null;
}

/** @param {Uint8Array} bytes */
function flacTitle(bytes) {
  let p = 4;
  while (p + 4 <= bytes.length) {
    const type = bytes[p] & 0x7f;
    const length = (bytes[p + 1] << 16) | (bytes[p + 2] << 8) | bytes[p + 3];
    if (type === 4) return commentTitle(bytes, p + 4);
    if (bytes[p] & 0x80) return null;
    p += 4 + length;
  }
  return null;
}

/** @param {Uint8Array} bytes */
function id3Title(bytes) {
  const version = bytes[3];
  const syncsafe = (/** @type {number} */ at) => ((bytes[at] & 0x7f) << 21) | ((bytes[at + 1] & 0x7f) << 14) | ((bytes[at + 2] & 0x7f) << 7) | (bytes[at + 3] & 0x7f);
  if (version !== 3 && version !== 4) return null;
  const end = Math.min(bytes.length, 10 + syncsafe(6));
  let p = 10;
  while (p + 10 <= end) {
    const id = String.fromCharCode(...bytes.subarray(p, p + 4));
    const size = version === 4 ? syncsafe(p + 4) : new DataView(bytes.buffer, bytes.byteOffset).getUint32(p + 4);
    if (!/^[A-Z0-9]{4}$/.test(id) || size <= 0 || p + 10 + size > end) return null;
    if (id === 'TIT2') return id3Text(bytes.subarray(p + 10, p + 10 + size));
    p += 10 + size;
  }
  return null;
}

// An ID3 text frame: an encoding byte, then the text, perhaps NUL-ended.
/** @param {Uint8Array} frame */
function id3Text(frame) {
  const encodings = ['latin1', 'utf-16', 'utf-16be', 'utf-8'];
  const encoding = encodings[frame[0]];
  if (!encoding) return null;
  return new TextDecoder(encoding).decode(frame.subarray(1)).replace(/\u0000.*$/s, '');
}
