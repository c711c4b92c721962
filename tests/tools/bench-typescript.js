// The program of each real project of tests/types-real made as tsc makes it (createProgram, no
// checking), with TypeScript's own module resolution against modpath/typescript: the files it
// reads compared, median of N interleaved runs: `node tests/tools/bench-typescript.js [rounds]`.
// The time is of the whole program (parsing included), the part that resolution takes in a
// build; the resolutions alone are timed on the side, from inside the hook.
'use strict';
const path = require('node:path');

const realDir = path.join(__dirname, '..', 'types-real');
const ts = require(path.join(realDir, 'node_modules', 'typescript'));
const { withModpath } = require('../../lib/adapters/typescript.js');

const rounds = Number(process.argv[2] ?? 5);

function build(name, adapter) {
  const config = ts.getParsedCommandLineOfConfigFile(
    path.join(realDir, name, 'tsconfig.json'),
    undefined,
    { ...ts.sys, onUnRecoverableConfigFileDiagnostic() {} },
  );
  const host = ts.createCompilerHost(config.options);
  // TypeScript's own resolution through the same kind of hook, with the cache tsc keeps.
  const cache = ts.createModuleResolutionCache(
    host.getCurrentDirectory(),
    host.getCanonicalFileName,
    config.options,
  );
  host.resolveModuleNameLiterals = (literals, file, redirected, options, sourceFile) =>
    literals.map((l) =>
      ts.resolveModuleName(
        l.text,
        file,
        options,
        host,
        cache,
        redirected,
        ts.getModeForUsageLocation(sourceFile, l, options),
      ),
    );
  if (adapter) withModpath(host, { typescript: ts });
  const hook = host.resolveModuleNameLiterals;
  let resolving = 0;
  host.resolveModuleNameLiterals = (...args) => {
    const t = performance.now();
    const r = hook(...args);
    resolving += performance.now() - t;
    return r;
  };
  const t = performance.now();
  const program = ts.createProgram({ rootNames: config.fileNames, options: config.options, host });
  const total = performance.now() - t;
  return { total, resolving, files: program.getSourceFiles().length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
for (const name of ['versions', 'attypes', 'node16']) {
  const runs = { typescript: [], modpath: [] };
  for (let i = 0; i < rounds + 1; i++) {
    for (const variant of Object.keys(runs)) {
      const r = build(name, variant === 'modpath');
      if (i > 0) runs[variant].push(r);
    }
  }
  const line = Object.entries(runs).map(
    ([variant, rs]) =>
      `${variant} ${median(rs.map((r) => r.total)).toFixed(0)} ms ` +
      `(resolving ${median(rs.map((r) => r.resolving)).toFixed(0)} ms, ${rs[0].files} files)`,
  );
  console.log(`${name}: ${line.join('; ')}`);
}
