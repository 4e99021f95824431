// A short piece of music-like sound as a 16-bit WAV, stereo or mono (the
// left channel alone), made the same way every time: a bass note on each
// beat that changes every second, a chord above it, short bursts of noise as
// hats. It moves every part of the spectrum, so frames made from it show
// whether two analysers agree.
export function musicWav(seconds = 10, rate = 44100, channels = 2) {
  const frames = seconds * rate;
  const frameBytes = 2 * channels;
  const data = Buffer.alloc(44 + frames * frameBytes);
  data.write('RIFF', 0); data.writeUInt32LE(36 + frames * frameBytes, 4); data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(channels, 22); data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * frameBytes, 28); data.writeUInt16LE(frameBytes, 32); data.writeUInt16LE(16, 34); data.write('data', 36);
  data.writeUInt32LE(frames * frameBytes, 40);
  let seed = 1;
  const noise = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 31 - 1);
  const roots = [55, 65.41, 73.42, 49, 82.41];
  for (let i = 0; i < frames; i++) {
    const t = i / rate; const root = roots[Math.floor(t) % roots.length];
    const beat = t % 0.5; const hat = (t % 0.25) < 0.02 ? noise() * 0.3 : 0;
    const bass = Math.sin(2 * Math.PI * root * t) * Math.exp(-beat * 6) * 0.5;
    const chord = [4, 5, 6].reduce((s, k) => s + Math.sin(2 * Math.PI * root * k * t), 0) * 0.08;
    const l = bass + chord + hat; const r = bass * 0.8 + chord * 1.2 + hat * 0.5;
    data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(l * 30000))), 44 + i * frameBytes);
    if (channels === 2) data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(r * 30000))), 46 + i * frameBytes);
  }
  return data;
}
