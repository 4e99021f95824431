// @ts-check
// The files chosen or dropped together, played in the order given: which
// one plays, the next and the previous, and how the page names a track.
// Needs no DOM; the page plays what `current` names.

/**
 * @typedef {object} Playlist
 * @property {(files: Iterable<File>) => File | null} replace  new tracks; returns the first
 * @property {() => File | null} current
 * @property {() => File | null} next  moves on and returns the new track, or null at the end
 * @property {() => File | null} previous  moves back, or null at the start
 * @property {() => boolean} hasNext
 * @property {() => boolean} hasPrevious
 * @property {() => { position: number, count: number }} where  position from 1
 */

/**
 * An empty playlist.
 * @returns {Playlist}
 */
export function createPlaylist() {
  /** @type {File[]} */
  let tracks = [];
  let index = -1;
  const at = () => tracks[index] ?? null;
  return {
    replace(files) {
      tracks = [...files];
      index = tracks.length > 0 ? 0 : -1;
      return at();
    },
    current: at,
    next() {
      if (index + 1 >= tracks.length) return null;
      index += 1;
      return at();
    },
    previous() {
      if (index <= 0) return null;
      index -= 1;
      return at();
    },
    hasNext: () => index + 1 < tracks.length,
    hasPrevious: () => index > 0,
    where: () => ({ position: index + 1, count: tracks.length }),
  };
}

/**
 * The line the page shows for a track: its title tag where the file has one,
 * else its file name without the extension; with its place in a list of more.
 * @param {{ name: string }} file
 * @param {string | null} title  the title tag, if read
 * @param {{ position: number, count: number }} where
 * @returns {string}
 */
export function trackLine(file, title, where) {
  const name = title && title.trim() !== '' ? title.trim() : file.name.replace(/\.[^.]{1,5}$/, '');
  return where.count > 1 ? `${where.position}/${where.count}  ${name}` : name;
}
