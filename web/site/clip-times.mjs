// @ts-check
// The Export dialog's start and length, as people type them, into the
// export's seconds: "75", "12.5", "1:15", "1:02:30" (hours, minutes and
// seconds). An empty start is the music's beginning and an empty length
// runs to its end. What is not a time is refused with a message saying
// what is, before anything is asked of the browser; a start past the end
// of the music is refused by the export itself, which knows the length.
//
//   clipTimes   the two fields' text -> { start, duration } or a RangeError

// Seconds, or minutes:seconds, or hours:minutes:seconds; a fraction on the
// last part only. No signs, exponents or commas: "-5" or "1e3" is refused,
// not read as something else.
const kTime = /^(?:(\d+):)??(?:(\d+):)?(\d+(?:\.\d+)?|\.\d+)$/;

/**
 * @param {string} text
 * @param {string} what  'start' or 'length', for the message
 * @returns {number | null}  seconds; null when empty
 */
function secondsOf(text, what) {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (trimmed.startsWith('-')) throw new RangeError(`The ${what} cannot be negative (${trimmed}).`);
  const parts = kTime.exec(trimmed);
  if (!parts) throw new RangeError(`The ${what} must be a time such as 75, 12.5 or 1:15 (minutes:seconds), not "${trimmed}".`);
  const [, hours, minutes, seconds] = parts;
  const hasMinutes = minutes !== undefined;
  // After a colon, the seconds (and the minutes after hours) are under 60.
  if ((hasMinutes && Number(seconds) >= 60) || (hours !== undefined && Number(minutes) >= 60)) {
    throw new RangeError(`The ${what} "${trimmed}" has more than 59 in a place after a colon.`);
  }
  return Number(hours ?? 0) * 3600 + Number(minutes ?? 0) * 60 + Number(seconds);
}

/**
 * The clip the two fields ask for, in the export's options' terms.
 * @param {string} startText
 * @param {string} lengthText
 * @returns {{ start: number, duration: number | null }}
 */
export function clipTimes(startText, lengthText) {
  const start = secondsOf(startText, 'start') ?? 0;
  const duration = secondsOf(lengthText, 'length');
  if (duration !== null && duration <= 0) throw new RangeError(`The length must be more than 0 seconds (${lengthText.trim()}).`);
  return { start, duration };
}
