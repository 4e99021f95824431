// The WebAssembly core, driven through gridwhirl-core.mjs in node, against
// the native module: every case of identity-cases.mjs, in both the SIMD and
// the scalar build, must give the native player's report line for line.
//
//   node identity-in-node.mjs <site dir> <gridwhirl_case_player> <gridwhirl.svp> <work dir>
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { nativeReport } from './native-report.mjs';

const [siteDir, casePlayer, modulePath, workDir] = process.argv.slice(2);
if (!workDir) {
  console.error('usage: node identity-in-node.mjs <site dir> <gridwhirl_case_player> <gridwhirl.svp> <work dir>');
  process.exit(2);
}
const site = (file) => pathToFileURL(join(resolve(siteDir), file)).href;
const { default: createGridwhirlCore } = await import(site('gridwhirl-core.mjs'));
const { kIdentityCases, playCase, toScript } = await import(site('identity-cases.mjs'));

const native = nativeReport(casePlayer, modulePath, workDir, toScript(kIdentityCases));

let failed = false;
for (const simd of [true, false]) {
  const core = await createGridwhirlCore({ simd });
  const wasm = kIdentityCases.flatMap((testCase) => playCase(core, testCase));
  const build = simd ? 'SIMD' : 'scalar';
  const differing = [];
  for (let i = 0; i < Math.max(wasm.length, native.length); i++) {
    if (wasm[i] !== native[i]) differing.push(`  native: ${native[i] ?? '(none)'}\n  ${build}:   ${wasm[i] ?? '(none)'}`);
  }
  if (differing.length > 0) {
    failed = true;
    console.error(`the ${build} WebAssembly build differs from the native module in ${differing.length} of ${native.length} lines; the first:`);
    console.error(differing.slice(0, 5).join('\n'));
  } else {
    console.log(`${build} WebAssembly build: all ${native.length} lines (${kIdentityCases.length} cases) equal the native module's`);
  }
}
process.exit(failed ? 1 : 0);
