// @ts-check
// Puts the core's frames on a canvas, the same pixels either way:
//
//   const screen = createFrameCanvas(canvas);   // { webgl: 'any' | 'never' }: see below
//   screen.show(session);                       // the session's last drawn frame, at its size
//   screen.kind;                                // 'webgl' or '2d'
//   screen.finish();                            // waits until the GPU has drawn it (for timing)
//
// With WebGL 2 the plug-in's own words go from the module's memory straight
// into a texture (WebGL takes a view of shared memory, ImageData does not),
// and the shader swaps red and blue as it draws: no RGBA pass over the frame,
// no copy out of the threaded build's memory, no ImageData. Each channel goes
// in as n/255 and comes out as round(255 x n/255) = n, texel for pixel (the
// canvas is the frame's size, the shader fetches the texel under each
// pixel), so the canvas holds exactly the RGBA bytes that session.rgba()
// gives. Without WebGL 2, or once its context is lost, those bytes go
// through putImageData instead.
//
// By default (webgl: 'accelerated') only a GPU's WebGL is taken: a browser
// that would draw WebGL in software (no GPU, or one it refuses) has the 2D
// path, which costs less there, since its GL shares the CPU with the
// frame's own workers. 'any' takes a software WebGL too (the tests do, to
// check its pixels), 'never' keeps to the 2D path. A browser may hand out a
// software GL without calling it a performance caveat (Chromium without a
// GPU does), so a throwaway context's renderer is asked first: a canvas
// that gave a WebGL context can no longer give a 2D one.
//
// upload: 'direct' (the default) hands WebGL the view of the module's
// memory; 'staged' copies the frame into an ordinary buffer first, 'pbo'
// goes through a pixel-unpack buffer. The benchmark compares them: measured
// in Chromium on a software GL, a view of shared memory uploads no slower
// than an ordinary buffer (the copy only adds its own time) and the unpack
// buffer costs several times as much.

/** @typedef {import('./gridwhirl-core.mjs').GridwhirlSession} GridwhirlSession */

const kVertexShader = `#version 300 es
// One triangle that covers the viewport.
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}`;

const kFragmentShader = `#version 300 es
precision highp float;
uniform highp sampler2D frame;
out vec4 colour;
void main() {
  // The frame's rows run top down, the framebuffer's bottom up.
  ivec2 size = textureSize(frame, 0);
  vec4 word = texelFetch(frame, ivec2(int(gl_FragCoord.x), size.y - 1 - int(gl_FragCoord.y)), 0);
  // The word 0xAARRGGBB lies in memory as B, G, R, A.
  colour = vec4(word.b, word.g, word.r, 1.0);
}`;

/**
 * @param {WebGL2RenderingContext} gl
 * @returns {boolean}  whether the program and texture are ready
 */
function setUpWebgl(gl) {
  const program = gl.createProgram();
  for (const [kind, source] of /** @type {const} */ ([[gl.VERTEX_SHADER, kVertexShader], [gl.FRAGMENT_SHADER, kFragmentShader]])) {
    const shader = gl.createShader(kind);
    if (!shader || !program) return false;
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
  }
  if (!program) return false;
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return false;
  gl.useProgram(program);
  gl.bindVertexArray(gl.createVertexArray());
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.uniform1i(gl.getUniformLocation(program, 'frame'), 0);
  for (const parameter of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, parameter, gl.NEAREST);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
  return true;
}

// Renderers that draw on the CPU, as browsers name them: Chromium's and
// ANGLE's, Mesa's, Windows' own, and macOS's.
const kSoftwareRenderers = /swiftshader|llvmpipe|softpipe|lavapipe|software|basic render|apple software/i;

/**
 * Whether a WebGL renderer's name is one that draws on the CPU.
 * @param {string} renderer
 * @returns {boolean}
 */
export function isSoftwareRenderer(renderer) {
  return kSoftwareRenderers.test(renderer);
}

/**
 * Whether this browser draws WebGL 2 in software, asked of a throwaway
 * context; false where it will not say (its renderer's name hidden), so
 * that such a browser keeps its WebGL.
 * @returns {boolean}
 */
function webglIsSoftware() {
  if (typeof OffscreenCanvas !== 'function') return false;
  const probe = new OffscreenCanvas(1, 1).getContext('webgl2', { failIfMajorPerformanceCaveat: true });
  if (probe === null) return false;
  const names = probe.getExtension('WEBGL_debug_renderer_info');
  const renderer = names !== null ? probe.getParameter(names.UNMASKED_RENDERER_WEBGL) : '';
  probe.getExtension('WEBGL_lose_context')?.loseContext();
  return typeof renderer === 'string' && isSoftwareRenderer(renderer);
}

/**
 * @param {HTMLCanvasElement | OffscreenCanvas} canvas  sized to the frame by the caller
 * @param {{ webgl?: 'accelerated' | 'any' | 'never', upload?: 'direct' | 'staged' | 'pbo' }} [options]
 */
export function createFrameCanvas(canvas, options = {}) {
  const webgl = options.webgl ?? 'accelerated';
  const upload = options.upload ?? 'direct';
  /** @type {Uint8Array | null} */
  let staging = null;
  /** @type {WebGLBuffer | null} */
  let unpack = null;
  const gl = webgl === 'never' || (webgl === 'accelerated' && webglIsSoftware()) ? null : /** @type {WebGL2RenderingContext | null} */ (canvas.getContext('webgl2', {
    failIfMajorPerformanceCaveat: webgl === 'accelerated',
    alpha: false,
    antialias: false,
    depth: false,
    stencil: false,
    premultipliedAlpha: false,
    preserveDrawingBuffer: false,
  }));
  let ready = gl !== null && setUpWebgl(gl);
  let texture = { width: 0, height: 0 };
  // A canvas that gave a WebGL context gives no 2D one: a lost context draws
  // nothing until the browser restores it.
  const context2d = gl === null ? /** @type {CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d', { alpha: false })) : null;
  if (gl !== null) {
    canvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      ready = false;
    });
    canvas.addEventListener('webglcontextrestored', () => {
      ready = setUpWebgl(gl);
      texture = { width: 0, height: 0 };
    });
  }

  /** @param {GridwhirlSession} session */
  function show(session) {
    const { width, height } = session;
    if (context2d !== null) {
      context2d.putImageData(new ImageData(session.rgba(), width, height), 0, 0);
      return;
    }
    if (gl === null || !ready) return;
    if (texture.width !== width || texture.height !== height) {
      gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, null);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      texture = { width, height };
      staging = upload === 'staged' ? new Uint8Array(width * height * 4) : null;
      if (upload === 'pbo') {
        if (unpack === null) unpack = gl.createBuffer();
        gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, unpack);
        gl.bufferData(gl.PIXEL_UNPACK_BUFFER, width * height * 4, gl.STREAM_DRAW);
      }
    }
    if (upload === 'pbo') {
      gl.bufferSubData(gl.PIXEL_UNPACK_BUFFER, 0, session.frameBytes());
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, 0);
    } else if (staging !== null) {
      staging.set(session.frameBytes());
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, staging);
    } else {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, session.frameBytes());
    }
    gl.viewport(0, 0, width, height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  // WebGL draws behind the calls; a benchmark waits for it to be done.
  function finish() {
    if (gl !== null && ready) gl.finish();
  }

  return { kind: context2d !== null ? '2d' : upload === 'direct' ? 'webgl' : `webgl ${upload}`, show, finish };
}
