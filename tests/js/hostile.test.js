// Hostile strings through the addon: huge requests, NUL bytes and lone surrogates end in an
// answer or a thrown Error, quickly, and never in a crash or a path cut short at a NUL.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree, assertThrows } = require('./helpers');

const MB = 'a'.repeat(1 << 20);
const dir = makeTree({
  'a.js': '',
  'sub/c.js': '',
  '\ufffd.js': '',
  'node_modules/pkg/package.json': { name: 'pkg', main: 'main.js' },
  'node_modules/pkg/main.js': '',
});
const at = (rel) => path.join(dir, rel);

// Each huge row runs in a child process that is stopped when it takes longer than this or
// holds more memory than that, so that a runaway fails its row, not the machine.
const DEADLINE_MS = 10_000;
const MEMORY_LIMIT = 4 * 2 ** 30;

const CHILD = `
  const modpath = require(${JSON.stringify(path.resolve(__dirname, '..', '..'))});
  let input = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (d) => { input += d; });
  process.stdin.on('end', () => {
    const { base, request } = JSON.parse(input);
    let out;
    try {
      out = { value: modpath.resolve(modpath.create({}), base, request) };
    } catch (e) {
      out = { message: e.message, code: e.code };
    }
    process.stdout.write(JSON.stringify(out));
  });
`;

function residentBytes(pid) {
  try {
    const [, pages] = fs.readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ');
    return Number(pages) * 4096;
  } catch {
    return 0;
  }
}

// Resolves in a child: { value } or { message, code }, or { failure } when it ran away.
function resolveIsolated(base, request) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', CHILD], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    let failure = null;
    const started = Date.now();
    const watch = setInterval(() => {
      if (Date.now() - started > DEADLINE_MS) failure = `no answer within ${DEADLINE_MS} ms`;
      else if (residentBytes(child.pid) > MEMORY_LIMIT) failure = 'more than 4 GB resident';
      if (failure) child.kill('SIGKILL');
    }, 50);
    child.stdout.setEncoding('utf8').on('data', (d) => {
      stdout += d;
    });
    child.stderr.setEncoding('utf8').on('data', (d) => {
      stderr += d;
    });
    child.on('close', (code, signal) => {
      clearInterval(watch);
      if (!failure && (code !== 0 || signal)) {
        failure = `child ended with ${signal || `code ${code}`}: ${stderr.slice(0, 500)}`;
      }
      resolve(failure ? { failure } : JSON.parse(stdout));
    });
    // A child that dies early closes its stdin; its end is reported by 'close'.
    child.stdin.on('error', () => {});
    child.stdin.end(JSON.stringify({ base, request }));
  });
}

describe('huge requests', () => {
  const rows = [
    // [name, base, request, expected]: a path, or the message of the thrown Error
    ['1 MB relative', dir, `./${MB}`, { message: `Resolve './${MB}' failed in '${dir}'` }],
    ['1 MB bare', dir, MB, { message: `Resolve '${MB}' failed in '${dir}'` }],
    [
      '1 MB of components',
      dir,
      `./${'a/'.repeat(MB.length / 2)}`,
      { message: `Resolve './${'a/'.repeat(MB.length / 2)}' failed in '${dir}'` },
    ],
    [
      '1 MB of components, bare',
      dir,
      'a/'.repeat(MB.length / 2),
      { message: `Resolve '${'a/'.repeat(MB.length / 2)}' failed in '${dir}'` },
    ],
    [
      '1 MB subpath of a package',
      dir,
      `pkg/${MB}`,
      { message: `Resolve 'pkg/${MB}' failed in '${dir}'` },
    ],
    ['1 MB base directory', at(MB), './a', { message: `Resolve './a' failed in '${at(MB)}'` }],
    [
      '1 MB base directory, a package further up',
      at(MB),
      'pkg',
      { value: at('node_modules/pkg/main.js') },
    ],
    ['1 MB query on a found file', dir, `./a.js?${MB}`, { value: `${at('a.js')}?${MB}` }],
  ];
  for (const [name, base, request, expected] of rows) {
    test(name, async () => {
      const got = await resolveIsolated(base, request);
      assert.equal(got.failure, undefined, got.failure);
      if ('value' in expected) {
        assert.ok(got.value === expected.value, `answered ${JSON.stringify(got).slice(0, 200)}`);
      } else {
        assert.ok(
          got.message === expected.message && got.code === 'GenericFailure',
          `answered ${JSON.stringify(got).slice(0, 200)}`,
        );
      }
    });
  }
});

describe('NUL bytes', () => {
  const resolver = modpath.create({});
  const failing = [
    // [name, base, request]: never the file the text names before the NUL
    ['after an existing file', dir, './a.js\0junk'],
    ['before the extension', dir, './a\0'],
    ['in a directory component', dir, './sub\0/c'],
    ['after a package name', dir, 'pkg\0junk'],
    ['after a package subpath', dir, 'pkg/main.js\0'],
    ['in the base directory', `${dir}\0junk`, './a.js'],
    ['as the whole request', dir, '\0'],
  ];
  for (const [name, base, request] of failing) {
    test(`${name} throws`, () => {
      assertThrows(
        () => modpath.resolve(resolver, base, request),
        `Resolve '${request}' failed in '${base}'`,
        'GenericFailure',
      );
    });
  }

  test('in the query is kept with the found file', () => {
    assert.equal(modpath.resolve(resolver, dir, './a.js?\0q'), `${at('a.js')}?\0q`);
  });

  test('in an extension finds nothing', () => {
    const r = modpath.create({ extensions: ['\0.js', '.js\0'] });
    assertThrows(
      () => modpath.resolve(r, dir, './a'),
      `Resolve './a' failed in '${dir}'`,
      'GenericFailure',
    );
  });

  test('in loadSideEffects: a directory name cut short is not the package', () => {
    const r = modpath.create({});
    // `pkg\0` is no directory, so the package's package.json does not govern below it.
    assert.equal(modpath.loadSideEffects(r, `${at('node_modules/pkg')}\0/main.js`), null);
    assert.equal(
      modpath.loadSideEffects(r, at('node_modules/pkg/main.js')).pkgFilePath,
      at('node_modules/pkg/package.json'),
    );
  });
});

// A lone surrogate cannot be written as UTF-8: the addon sees U+FFFD in its place, as
// Node's own fs does. Whatever the answer, it must agree with fs and not crash.
describe('lone surrogates', () => {
  const resolver = modpath.create({});

  for (const s of ['\ud800', '\udc00', '\udbff', 'x\ud800y']) {
    test(`request ./${JSON.stringify(s)} agrees with fs`, () => {
      const file = at(`${s}.js`);
      if (fs.existsSync(file)) {
        assert.equal(modpath.resolve(resolver, dir, `./${s}`), fs.realpathSync.native(file));
      } else {
        assert.throws(
          () => modpath.resolve(resolver, dir, `./${s}`),
          (err) => err instanceof Error && err.code === 'GenericFailure',
        );
      }
    });
  }

  test('in a missing base directory the message shows U+FFFD', () => {
    assertThrows(
      () => modpath.resolve(resolver, at('\udc00'), './a'),
      `Resolve './a' failed in '${at('\ufffd')}'`,
      'GenericFailure',
    );
  });

  test('in an alias key and request', () => {
    const r = modpath.create({ alias: [{ key: '\ud800', value: './a' }] });
    assert.equal(modpath.resolve(r, dir, '\ud800'), at('a.js'));
  });

  test('in an option list and a side-effects path', () => {
    const r = modpath.create({
      extensions: ['.\ud800'],
      mainFiles: ['\udfff'],
      conditionNames: ['\ud800'],
    });
    assert.throws(
      () => modpath.resolve(r, dir, './b'),
      (err) => err.code === 'GenericFailure',
    );
    assert.doesNotThrow(() => modpath.loadSideEffects(r, at('\ud800/x.js')));
  });
});
