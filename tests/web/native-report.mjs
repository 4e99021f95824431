// The native module's report on the identity cases, as gridwhirl_case_player
// plays them: the lines the node test and the browser test hold both
// WebAssembly builds to. The script (identity-cases.mjs's toScript) and the
// player's frames go into workDir.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function nativeReport(casePlayer, modulePath, workDir, script) {
  mkdirSync(workDir, { recursive: true });
  const scriptPath = join(workDir, 'cases.txt');
  writeFileSync(scriptPath, script);
  return execFileSync(casePlayer, [modulePath, scriptPath, join(workDir, 'native')], {
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  })
    .split('\n')
    .filter((line) => line !== '');
}
