// modpath/typescript inside TypeScript 5.9: the real projects of tests/types-real built as tsc
// builds them, once with TypeScript's own resolution and once with the adapter's, give the same
// diagnostics and the same files, through createProgram and through a language service (also
// after an edit, and with a file only the host holds); so do a project reference and imports
// naming `.ts` files; and the hook's own work (each import's mode, the failed and affecting
// locations, `paths` without a tsconfig, the fallback) against a resolver that records its calls.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { makeTree } = require('../js/helpers');

const root = path.resolve(__dirname, '..', '..');
const realDir = path.join(root, 'tests', 'types-real');
const tsDir = path.join(realDir, 'node_modules', 'typescript');
const installed =
  fs.existsSync(path.join(tsDir, 'package.json')) &&
  ['versions', 'attypes', 'node16'].every((p) =>
    fs.existsSync(path.join(realDir, p, 'node_modules')),
  );
const ts = installed ? require(tsDir) : null;
const { Resolver } = require(path.join(root, 'index.js'));
const { createModuleResolver, withModpath } = require(
  path.join(root, 'lib', 'adapters', 'typescript.js'),
);

const notInstalled = installed
  ? false
  : 'tests/types-real is not installed (bash tests/types-real/install.sh)';
const noResolveTypes =
  typeof Resolver.prototype.resolveTypes === 'function'
    ? false
    : 'this build of modpath has no Resolver#resolveTypes, which the adapter asks';

function parsedConfig(dir) {
  return ts.getParsedCommandLineOfConfigFile(path.join(dir, 'tsconfig.json'), undefined, {
    ...ts.sys,
    onUnRecoverableConfigFileDiagnostic(d) {
      throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    },
  });
}

function format(d) {
  const where = d.file
    ? `${path.relative(realDir, d.file.fileName)}:${d.file.getLineAndCharacterOfPosition(d.start).line + 1}`
    : '-';
  return `${where} TS${d.code} ${ts.flattenDiagnosticMessageText(d.messageText, ' ')}`;
}

// tsc --noEmit's program: every diagnostic it prints, and the files it reads.
function tscProgram(dir, adapter) {
  const config = parsedConfig(dir);
  let host = ts.createCompilerHost(config.options);
  if (adapter) host = withModpath(host, { typescript: ts });
  const program = ts.createProgram({ rootNames: config.fileNames, options: config.options, host });
  return {
    diagnostics: ts.getPreEmitDiagnostics(program).map(format).sort(),
    files: program
      .getSourceFiles()
      .map((f) => f.fileName)
      .sort(),
  };
}

// A language-service host over the files on disk, with edits kept in memory.
function serviceHost(dir, adapter) {
  const config = parsedConfig(dir);
  const edits = new Map();
  const versions = new Map();
  const host = {
    getCompilationSettings: () => config.options,
    getScriptFileNames: () => config.fileNames,
    getScriptVersion: (f) => String(versions.get(f) ?? 0),
    getScriptSnapshot(f) {
      const text = edits.get(f) ?? ts.sys.readFile(f);
      return text === undefined ? undefined : ts.ScriptSnapshot.fromString(text);
    },
    getCurrentDirectory: () => dir,
    getDefaultLibFileName: (o) => ts.getDefaultLibFilePath(o),
    fileExists: (f) => edits.has(f) || ts.sys.fileExists(f),
    readFile: (f) => edits.get(f) ?? ts.sys.readFile(f),
    directoryExists: ts.sys.directoryExists,
    getDirectories: ts.sys.getDirectories,
    readDirectory: ts.sys.readDirectory,
    realpath: ts.sys.realpath,
  };
  if (adapter) withModpath(host, { typescript: ts, hostFileSystem: adapter === 'host' });
  const service = ts.createLanguageService(host, ts.createDocumentRegistry());
  return {
    config,
    edit(file, text) {
      edits.set(file, text);
      versions.set(file, (versions.get(file) ?? 0) + 1);
    },
    state() {
      const diagnostics = config.fileNames.flatMap((f) => [
        ...service.getSyntacticDiagnostics(f),
        ...service.getSemanticDiagnostics(f),
      ]);
      return {
        diagnostics: diagnostics.map(format).sort(),
        files: service
          .getProgram()
          .getSourceFiles()
          .map((f) => f.fileName)
          .sort(),
      };
    },
  };
}

describe(
  'modpath/typescript on the real projects',
  { skip: notInstalled || noResolveTypes },
  () => {
    for (const name of ['versions', 'attypes', 'node16']) {
      test(`${name}: createProgram with the adapter gives tsc's diagnostics and files`, () => {
        const dir = path.join(realDir, name);
        const theirs = tscProgram(dir, false);
        const ours = tscProgram(dir, true);
        // Each project has a missing import on purpose: the adapter must fail it too.
        assert.ok(
          theirs.diagnostics.some((d) => d.includes('TS2307')),
          theirs.diagnostics,
        );
        assert.deepEqual(ours.diagnostics, theirs.diagnostics);
        assert.deepEqual(ours.files, theirs.files);
      });
    }

    for (const name of ['versions', 'attypes']) {
      test(`${name}: a language service with the adapter gives the same diagnostics and files`, () => {
        const dir = path.join(realDir, name);
        assert.deepEqual(serviceHost(dir, true).state(), serviceHost(dir, false).state());
      });
    }

    test('node16: a language service with the adapter agrees, before and after an edit', () => {
      const dir = path.join(realDir, 'node16');
      const theirs = serviceHost(dir, false);
      const ours = serviceHost(dir, true);
      assert.deepEqual(ours.state(), theirs.state());
      // The edit adds a CommonJS-only way in (the require conditions from an .mts file through
      // `import x = require`), a package not imported before, and fixes the missing import.
      const index = path.join(dir, 'src', 'index.ts');
      const text = fs
        .readFileSync(index, 'utf8')
        .replace("from './nothing.js'", "from './shape.js'")
        .concat(
          "\nimport type { Level } from 'pino';\nexport type L = Level;\n" +
            "import type { formatDistance } from 'date-fns/formatDistance';\n" +
            'export type F = typeof formatDistance;\n',
        );
      for (const s of [theirs, ours]) s.edit(index, text);
      const after = theirs.state();
      assert.deepEqual(ours.state(), after);
      assert.ok(!after.diagnostics.some((d) => d.includes("'./nothing.js'")), after.diagnostics);
    });

    test('node16: hostFileSystem finds a file the host holds in memory only, as tsc does', () => {
      const dir = path.join(realDir, 'node16');
      const services = { theirs: serviceHost(dir, false), host: serviceHost(dir, 'host') };
      const disk = serviceHost(dir, 'disk');
      assert.deepEqual(services.host.state(), services.theirs.state());
      // The missing import of index.ts made, unsaved: the file exists in the host alone; index.ts
      // touched, as an editor's next keystroke there (a service resolves a changed file's
      // unresolved imports again).
      const nothing = path.join(dir, 'src', 'nothing.ts');
      const index = path.join(dir, 'src', 'index.ts');
      const touched = `${fs.readFileSync(index, 'utf8')}\n`;
      for (const s of [...Object.values(services), disk]) {
        s.edit(nothing, 'export const nothing = 0;\n');
        s.edit(index, touched);
      }
      const after = services.theirs.state();
      assert.ok(after.files.includes(nothing));
      assert.deepEqual(services.host.state(), after);
      // Without the option the adapter reads the disk, where the file is not.
      assert.ok(!disk.state().files.includes(nothing));
    });

    test('an import naming the .ts or .d.ts file gets the errors tsc gives it', () => {
      // tsc's errors for these come from the answer's resolvedUsingTsExtension.
      const dir = makeTree({
        'tsconfig.json': {
          compilerOptions: { module: 'esnext', moduleResolution: 'bundler', noEmit: true },
        },
        'src/main.ts': [
          "import { u } from './util.ts';",
          "import type { T } from './types.d.ts';",
          "import { v } from './types.js';",
          'export const w: T = u + v;',
        ].join('\n'),
        'src/util.ts': 'export const u = 1;\n',
        'src/types.d.ts': 'export type T = number;\nexport declare const v: number;\n',
      });
      const theirs = tscProgram(dir, false);
      assert.ok(
        theirs.diagnostics.some((d) => d.includes('TS5097')),
        theirs.diagnostics,
      );
      assert.deepEqual(tscProgram(dir, true), theirs);
    });

    test("a project reference's declarations are resolved with that project's options", () => {
      // lib's output keeps an import through lib's own `paths`, which app's tsconfig lacks: tsc
      // resolves it with lib's options (the redirected reference), and so must the adapter.
      const dir = makeTree({
        'lib/tsconfig.json': {
          compilerOptions: {
            composite: true,
            module: 'esnext',
            moduleResolution: 'bundler',
            outDir: 'dist',
            rootDir: 'src',
            paths: { '#internal/*': ['./src/internal/*'] },
          },
        },
        'lib/src/index.ts': "export * from '#internal/shape';\nexport const lib = 1;\n",
        'lib/src/internal/shape.ts': 'export interface Shape {\n  sides: number;\n}\n',
        'app/tsconfig.json': {
          compilerOptions: {
            module: 'esnext',
            moduleResolution: 'bundler',
            noEmit: true,
            strict: true,
          },
          references: [{ path: '../lib' }],
        },
        'app/src/main.ts':
          "import { lib, type Shape } from '../../lib/src/index';\nexport const s: Shape = { sides: lib };\n",
      });
      const lib = parsedConfig(path.join(dir, 'lib'));
      const emitted = ts.createProgram({ rootNames: lib.fileNames, options: lib.options }).emit();
      assert.deepEqual(emitted.diagnostics, []);
      const build = (adapter) => {
        const app = parsedConfig(path.join(dir, 'app'));
        const host = ts.createCompilerHost(app.options);
        if (adapter) withModpath(host, { typescript: ts });
        const program = ts.createProgram({
          rootNames: app.fileNames,
          options: app.options,
          host,
          projectReferences: app.projectReferences,
        });
        return {
          diagnostics: ts.getPreEmitDiagnostics(program).map(format),
          files: program.getSourceFiles().map((f) => path.relative(dir, f.fileName)),
        };
      };
      const theirs = build(false);
      assert.ok(
        theirs.files.includes(path.join('lib', 'dist', 'internal', 'shape.d.ts')),
        theirs.files,
      );
      assert.deepEqual(build(true), theirs);
    });

    test('with fileSystemCache, a file made later is found once purged', () => {
      const dir = makeTree({ 'src/main.ts': "import './later.js';\n" });
      const main = path.join(dir, 'src', 'main.ts');
      const options = { moduleResolution: ts.ModuleResolutionKind.Bundler };
      const modules = createModuleResolver({ typescript: ts, fileSystemCache: true });
      const ask = () => modules.resolveModuleName('./later.js', main, options).resolvedModule;
      const missing = modules.resolveModuleName('./later.js', main, options);
      assert.equal(missing.resolvedModule, undefined);
      const later = path.join(dir, 'src', 'later.ts');
      assert.ok(missing.failedLookupLocations.includes(later), missing.failedLookupLocations);
      fs.writeFileSync(later, 'export {};\n');
      assert.equal(ask(), undefined, 'kept facts hold until purged');
      modules.purge(missing.failedLookupLocations);
      assert.equal(ask()?.resolvedFileName, later);
    });

    test('node16: the answers carry the paths they looked at and rest on', () => {
      const dir = path.join(realDir, 'node16');
      const { options } = parsedConfig(dir);
      const modules = createModuleResolver({ typescript: ts });
      const from = path.join(dir, 'src', 'index.ts');
      const missing = modules.resolveModuleName(
        './nothing.js',
        from,
        options,
        ts.ModuleKind.ESNext,
      );
      assert.equal(missing.resolvedModule, undefined);
      assert.ok(
        missing.failedLookupLocations.includes(path.join(dir, 'src', 'nothing.ts')),
        missing.failedLookupLocations.join('\n'),
      );
      const zod = modules.resolveModuleName('zod', from, options, ts.ModuleKind.CommonJS);
      assert.equal(
        zod.resolvedModule.resolvedFileName,
        path.join(dir, 'node_modules/zod/index.d.cts'),
      );
      assert.equal(zod.resolvedModule.isExternalLibraryImport, true);
      assert.equal(zod.resolvedModule.extension, '.d.cts');
      assert.equal(zod.resolvedModule.packageId.name, 'zod');
      assert.ok(
        zod.affectingLocations.includes(path.join(dir, 'node_modules/zod/package.json')),
        zod.affectingLocations.join('\n'),
      );
    });
  },
);

// A resolver that records each call and answers from a table of request -> file.
function recorder(answers) {
  const calls = [];
  return {
    calls,
    resolveTypes(baseDir, request, options) {
      calls.push({ baseDir, request, ...options });
      const a = answers[request];
      if (a instanceof Error) throw a;
      if (typeof a === 'string') {
        return {
          resolvedFileName: a,
          extension: path.extname(a),
          isExternalLibraryImport: a.includes('/node_modules/'),
          failedLookupLocations: [`${a}.tried`],
          affectingLocations: [`${path.dirname(a)}/package.json`],
        };
      }
      return {
        kind: 'NotFound',
        message: `not found: ${request}`,
        request,
        baseDir,
        failedLookupLocations: [path.join(baseDir, `${request}.ts`)],
        affectingLocations: [],
      };
    },
    purge() {},
  };
}

function programWith(dir, options, fake, settings = {}) {
  const host = withModpath(ts.createCompilerHost(options), {
    typescript: ts,
    resolver: fake,
    ...settings,
  });
  const files = fs
    .readdirSync(path.join(dir, 'src'))
    .filter((f) => /\.[cm]?tsx?$/.test(f))
    .map((f) => path.join(dir, 'src', f));
  return ts.createProgram({ rootNames: files, options, host });
}

describe('modpath/typescript as a host hook', { skip: notInstalled }, () => {
  test("each import is asked with its file's mode and the program's moduleResolution", () => {
    const dir = makeTree({
      'package.json': { type: 'module' },
      'src/a.ts':
        "import 'esm-from-ts';\nimport type {} from 'cjs-typed' with { 'resolution-mode': 'require' };\n",
      'src/b.cts': "import x = require('cjs-from-cts');\nexport = x;\n",
      'src/c.mts': "export const y = await import('esm-from-mts');\n",
    });
    const fake = recorder({});
    const options = {
      module: ts.ModuleKind.NodeNext,
      moduleResolution: ts.ModuleResolutionKind.NodeNext,
      noEmit: true,
    };
    programWith(dir, options, fake);
    const asked = Object.fromEntries(
      fake.calls.map((c) => [
        c.request,
        `${c.moduleResolution} ${c.resolutionMode} ${path.relative(dir, c.baseDir)}`,
      ]),
    );
    assert.deepEqual(asked, {
      'esm-from-ts': 'nodenext import src',
      'cjs-typed': 'nodenext require src',
      'cjs-from-cts': 'nodenext require src',
      'esm-from-mts': 'nodenext import src',
    });
    assert.ok(fake.calls.every((c) => c.typescriptVersion === ts.version));
  });

  const answerRows = [
    // [what, moduleResolution, request, answers, settings, expected resolvedModule fields]
    [
      'found: the file and its extension',
      'Bundler',
      './util.js',
      { './util.js': '/p/src/util.ts' },
      {},
      {
        resolvedFileName: '/p/src/util.ts',
        extension: '.ts',
        isExternalLibraryImport: false,
        resolvedUsingTsExtension: false,
      },
    ],
    [
      'the request names the .ts file itself',
      'Bundler',
      './util.ts',
      { './util.ts': '/p/src/util.ts' },
      {},
      {
        resolvedFileName: '/p/src/util.ts',
        extension: '.ts',
        isExternalLibraryImport: false,
        resolvedUsingTsExtension: true,
      },
    ],
    [
      'a declaration of a package',
      'Node16',
      'pkg',
      { pkg: '/p/node_modules/pkg/index.d.ts' },
      {},
      {
        resolvedFileName: '/p/node_modules/pkg/index.d.ts',
        extension: '.d.ts',
        isExternalLibraryImport: true,
        resolvedUsingTsExtension: false,
      },
    ],
    ['not found', 'NodeNext', 'nowhere', {}, {}, undefined],
    [
      'a failure thrown with a kind is not found',
      'Bundler',
      'broken',
      { broken: Object.assign(new Error('bad package.json'), { kind: 'InvalidPackageJson' }) },
      {},
      undefined,
    ],
  ];
  for (const [what, kind, request, answers, settings, expected] of answerRows) {
    test(`answer: ${what}`, () => {
      const modules = createModuleResolver({
        typescript: ts,
        resolver: recorder(answers),
        ...settings,
      });
      const options = { moduleResolution: ts.ModuleResolutionKind[kind] };
      const r = modules.resolveModuleName(request, '/p/src/main.ts', options, ts.ModuleKind.ESNext);
      if (expected === undefined) {
        assert.equal(r.resolvedModule, undefined);
      } else {
        assert.deepEqual(r.resolvedModule, expected);
        assert.deepEqual(r.failedLookupLocations, [`${expected.resolvedFileName}.tried`]);
        assert.deepEqual(r.affectingLocations, [
          `${path.dirname(expected.resolvedFileName)}/package.json`,
        ]);
      }
    });
  }

  test('typesVersions are matched against the release of a prerelease', () => {
    const options = { moduleResolution: ts.ModuleResolutionKind.Bundler };
    const rows = [
      ['6.0.0-dev.20250101', '6.0.0'],
      ['5.9.0-beta', '5.9.0'],
      ['5.4', '5.4'],
    ];
    const asked = rows.map(([given]) => {
      const fake = recorder({});
      const modules = createModuleResolver({
        typescript: ts,
        resolver: fake,
        typescriptVersion: given,
      });
      modules.resolveModuleName('x', '/p/a.ts', options);
      return [given, fake.calls[0].typescriptVersion];
    });
    assert.deepEqual(asked, rows);
  });

  test('a thrown error without a kind is a fault and is not hidden', () => {
    const modules = createModuleResolver({
      typescript: ts,
      resolver: recorder({ x: new TypeError('boom') }),
    });
    assert.throws(
      () =>
        modules.resolveModuleName('x', '/p/a.ts', {
          moduleResolution: ts.ModuleResolutionKind.Bundler,
        }),
      /boom/,
    );
  });

  test('paths and baseUrl of options without a tsconfig file come first, in order', () => {
    const fake = recorder({ '/base/second/x': '/base/second/x.ts' });
    const modules = createModuleResolver({ typescript: ts, resolver: fake });
    const options = {
      moduleResolution: ts.ModuleResolutionKind.Bundler,
      baseUrl: '/base',
      paths: { '@app/*': ['first/*', 'second/*'], '@app/exact': ['exact.ts'] },
    };
    const r = modules.resolveModuleName('@app/x', '/base/src/main.ts', options);
    assert.deepEqual(
      fake.calls.map((c) => c.request),
      ['/base/first/x', '/base/second/x'],
    );
    assert.equal(r.resolvedModule.resolvedFileName, '/base/second/x.ts');
    assert.deepEqual(r.failedLookupLocations, [
      path.join('/base/src', '/base/first/x.ts'),
      '/base/second/x.ts.tried',
    ]);
    // An exact key wins over a pattern; a relative request is not mapped; with a tsconfig file
    // the mapping is left to modpath, which reads it from there.
    fake.calls.length = 0;
    modules.resolveModuleName('@app/exact', '/base/src/main.ts', options);
    modules.resolveModuleName('./y', '/base/src/main.ts', options);
    modules.resolveModuleName('@app/z', '/base/src/main.ts', {
      ...options,
      configFilePath: '/base/tsconfig.json',
    });
    // A name no pattern matches is looked for under baseUrl, then as written.
    modules.resolveModuleName('lodash', '/base/src/main.ts', options);
    assert.deepEqual(
      fake.calls.map((c) => [c.request, c.tsconfig ?? null]),
      [
        ['/base/exact.ts', null],
        ['@app/exact', null],
        ['./y', null],
        ['@app/z', '/base/tsconfig.json'],
        ['/base/lodash', null],
        ['lodash', null],
      ],
    );
  });

  test("TypeScript's own resolution only where asked for", () => {
    const dir = makeTree({
      'src/main.ts': "import { v } from './value';\nexport const w: number = v;\n",
      'src/value.ts': 'export const v = 1;\n',
    });
    const main = path.join(dir, 'src', 'main.ts');
    const bundler = { moduleResolution: ts.ModuleResolutionKind.Bundler };
    const node10 = { moduleResolution: ts.ModuleResolutionKind.Node10 };
    const strict = createModuleResolver({ typescript: ts, resolver: recorder({}) });
    const lenient = createModuleResolver({
      typescript: ts,
      resolver: recorder({}),
      fallbackToTypeScript: true,
    });
    assert.equal(strict.resolveModuleName('./value', main, bundler).resolvedModule, undefined);
    assert.equal(
      lenient.resolveModuleName('./value', main, bundler).resolvedModule.resolvedFileName,
      path.join(dir, 'src', 'value.ts'),
    );
    assert.throws(
      () => strict.resolveModuleName('./value', main, node10),
      /moduleResolution Node10 .*fallbackToTypeScript: true/,
    );
    assert.equal(
      lenient.resolveModuleName('./value', main, node10).resolvedModule.resolvedFileName,
      path.join(dir, 'src', 'value.ts'),
    );
  });

  test('the older resolveModuleNames hook answers the same files', () => {
    const dir = makeTree({
      'src/main.ts': "import { v } from './value';\nexport const w: number = v;\n",
      'src/value.ts': 'export const v = 1;\n',
    });
    const fake = recorder({ './value': path.join(dir, 'src', 'value.ts') });
    const options = {
      moduleResolution: ts.ModuleResolutionKind.Bundler,
      module: ts.ModuleKind.ESNext,
      noEmit: true,
    };
    const host = ts.createCompilerHost(options);
    host.resolveModuleNames = createModuleResolver({
      typescript: ts,
      resolver: fake,
    }).resolveModuleNames;
    const program = ts.createProgram({
      rootNames: [path.join(dir, 'src', 'main.ts')],
      options,
      host,
    });
    assert.deepEqual(ts.getPreEmitDiagnostics(program).map(format), []);
    assert.ok(program.getSourceFile(path.join(dir, 'src', 'value.ts')));
    assert.deepEqual(
      fake.calls.map((c) => [c.request, c.resolutionMode]),
      [['./value', 'import']],
    );
  });
});
