// The modpath command line: output, exit status and how flags become options.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const { root, makeTree, noLinks } = require('./helpers');

const bin = path.join(root, 'bin', 'modpath.js');

function run(...args) {
  const r = spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

const dir = makeTree({
  'a.js': '',
  'a.ts': '',
  a: '',
  'dir/main.js': '',
  'dir/index.js': '',
  'real.js': '',
  'link.js': { symlink: 'real.js' },
  'src/x.js': '',
  'pkg/package.json': { sideEffects: ['*.css'] },
  'pkg/y.js': '',
  'options.json': { extensions: ['.ts'], alias: [{ key: 'ignored' }] },
  'bad-options.json': { extensions: '.ts' },
  'not-json.json': '{',
  'array.json': [],
  'fs-options.json': { fileSystem: { statSync: null } },
  'web_modules/wm/index.js': '',
  'vendor/vd.js': '',
});
const at = (rel) => path.join(dir, rel);

test('control characters of a request are shown escaped in messages', () => {
  // ESC [2K erases the line; OSC 52 would set the clipboard.
  const request = './nope\u001b[2K\u001b]52;c;aGk=\u0007\u009b';
  const r = run('resolve', dir, request);
  assert.equal(r.status, 1);
  assert.doesNotMatch(r.stderr, /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/);
  assert.match(r.stderr, /\.\/nope\\u001b\[2K\\u001b\]52;c;aGk=\\u0007\\u009b/);
  const usage = run('resolve', dir, './a', '--no-such\u001b[2K');
  assert.equal(usage.status, 2);
  assert.doesNotMatch(usage.stderr, /\u001b/);
});

describe('modpath resolve', () => {
  const rows = [
    // [what, args, expected stdout line]
    ['a relative file', ['./a.js'], at('a.js')],
    ['the path as written wins by default', ['./a'], at('a')],
    ['--extensions', ['./a', '--extensions', '.ts,.js', '--enforce-extension'], at('a.ts')],
    ['--extensions=', ['./a', '--extensions=.ts', '--enforce-extension'], at('a.ts')],
    ['--no-enforce-extension', ['./a', '--extensions', '.ts,', '--no-enforce-extension'], at('a')],
    ['--main-files', ['./dir', '--main-files', 'main,index'], at('dir/main.js')],
    ['query and fragment', ['./a.js?x#y'], `${at('a.js')}?x#y`],
    ['symlinks by default', ['./link.js'], at('real.js')],
    ['--no-symlinks', ['./link.js', '--no-symlinks'], at('link.js')],
    ['--alias KEY=VALUE', ['~/x', '--alias', '~=./src'], at('src/x.js')],
    ['--alias KEY maps to nothing', ['fs', '--alias', 'fs'], 'false'],
    [
      '--alias repeated, in order',
      ['~/x', '--alias', '~=./nope', '--alias', '~=./src'],
      at('src/x.js'),
    ],
    ['--prefer-relative', ['a.js', '--prefer-relative'], at('a.js')],
    ['--options', ['./a', '--options', at('options.json'), '--enforce-extension'], at('a.ts')],
    ['--options with its alias', ['ignored', '--options', at('options.json')], 'false'],
    [
      'flags after --options override its keys',
      ['./a', '--options', at('options.json'), '--extensions', '.js', '--enforce-extension'],
      at('a.js'),
    ],
    [
      '--alias after --options replaces its alias list',
      ['ignored', '--options', at('options.json'), '--alias', 'ignored=./a.js'],
      at('a.js'),
    ],
    ['--modules with a name', ['wm', '--modules', 'web_modules'], at('web_modules/wm/index.js')],
    [
      '--modules with an absolute directory',
      ['vd', '--modules', `node_modules,${at('vendor')}`],
      at('vendor/vd.js'),
    ],
    [
      'accepted flags without visible effect',
      [
        './a.js',
        '--modules',
        'node_modules',
        '--condition-names',
        'import,node',
        '--main-fields',
        'module,main',
        '--browser-field',
        '--description-file',
        'package.json',
      ],
      at('a.js'),
    ],
  ];
  for (const [what, args, expected] of rows) {
    const skip = args[0] === './link.js' && noLinks;
    test(
      `${what}: prints ${expected === 'false' ? 'false' : path.relative(dir, expected)}`,
      { skip },
      () => {
        const r = run('resolve', dir, ...args);
        assert.deepEqual(r, { status: 0, stdout: `${expected}\n`, stderr: '' });
      },
    );
  }

  test('flags before the command', () => {
    const r = run('--extensions', '.ts', '--enforce-extension', 'resolve', dir, './a');
    assert.deepEqual(r, { status: 0, stdout: `${at('a.ts')}\n`, stderr: '' });
  });

  test('a relative baseDir is read from the current directory', () => {
    const r = spawnSync(process.execPath, [bin, 'resolve', '.', './a.js'], {
      cwd: dir,
      encoding: 'utf8',
    });
    assert.equal(r.stdout, `${at('a.js')}\n`);
  });

  test('an empty --extensions means no extensions', () => {
    const r = run('resolve', dir, './dir/main', '--extensions', '');
    assert.equal(r.status, 1);
    assert.equal(
      r.stderr,
      `Resolve './dir/main' failed in '${dir}'\n  no file among: ${at('dir/main')}\n`,
    );
  });

  test('a failure prints the message and the reason to stderr and exits 1', () => {
    const r = run('resolve', dir, './missing', '--extensions', '.js');
    assert.deepEqual(r, {
      status: 1,
      stdout: '',
      stderr:
        `Resolve './missing' failed in '${dir}'\n` +
        `  no file among: ${at('missing')}, ${at('missing.js')}\n`,
    });
  });
});

describe('modpath side-effects', () => {
  test('prints the answer as JSON', () => {
    const r = run('side-effects', at('pkg/y.js'));
    assert.equal(r.status, 0);
    assert.deepEqual(JSON.parse(r.stdout), {
      arrayVal: ['*.css'],
      pkgFilePath: at('pkg/package.json'),
    });
  });

  test('prints null when no description file governs the path', () => {
    const r = run('side-effects', at('a.js'), '--description-file', 'nowhere.json');
    assert.deepEqual(r, { status: 0, stdout: 'null\n', stderr: '' });
  });
});

describe('usage errors exit 2', () => {
  const rows = [
    ['no command', [], /no command given/],
    ['an unknown command', ['frobnicate'], /unknown command 'frobnicate'/],
    ['too few arguments', ['resolve', dir], /usage: modpath resolve <baseDir> <request>/],
    ['too many arguments', ['side-effects', 'a', 'b'], /usage: modpath side-effects <path>/],
    ['an unknown flag', ['resolve', dir, './a', '--frob'], /unknown option '--frob'/],
    [
      'a flag without its value',
      ['resolve', dir, './a', '--extensions'],
      /--extensions needs a value/,
    ],
    [
      'a value on a boolean flag',
      ['resolve', dir, './a', '--symlinks=no'],
      /--symlinks takes no value/,
    ],
    [
      'a missing options file',
      ['resolve', dir, './a', '--options', at('nope.json')],
      /cannot read options file/,
    ],
    [
      'an options file that is not JSON',
      ['resolve', dir, './a', '--options', at('not-json.json')],
      /is not valid JSON/,
    ],
    [
      'an options file that is not an object',
      ['resolve', dir, './a', '--options', at('array.json')],
      /must hold a JSON object/,
    ],
    [
      'an options file with a bad value',
      ['resolve', dir, './a', '--options', at('bad-options.json')],
      /invalid options: Given napi value is not an array/,
    ],
    [
      'an options file with a fileSystem',
      ['resolve', dir, './a', '--options', at('fs-options.json')],
      /fileSystem takes a JavaScript object, which a JSON file cannot give/,
    ],
    [
      'a relative path in --modules',
      ['resolve', dir, 'vd', '--modules', './vendor'],
      /invalid options: Element with index `0` of field `modules` must be a directory name or an /,
    ],
  ];
  for (const [what, args, pattern] of rows) {
    test(what, () => {
      const r = run(...args);
      assert.equal(r.status, 2);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, pattern);
    });
  }
});

test('--help explains every flag and its default', () => {
  const r = run('--help');
  assert.equal(r.status, 0);
  for (const flag of [
    '--extensions',
    '--enforce-extension',
    '--no-enforce-extension',
    '--alias',
    '--browser-field',
    '--condition-names',
    '--no-symlinks',
    '--description-file',
    '--main-files',
    '--main-fields',
    '--modules',
    '--prefer-relative',
    '--tsconfig',
    '--options',
  ]) {
    assert.ok(r.stdout.includes(`  ${flag} `), `--help mentions ${flag}`);
  }
  for (const def of [
    '.js,.json,.node',
    'package.json',
    'Default: index',
    'Default: main',
    'Default: node',
    'Default: off.',
  ]) {
    assert.ok(r.stdout.includes(def), `--help mentions the default ${def}`);
  }
  assert.deepEqual(run('resolve', '-h').stdout, r.stdout);
});

test('the command line file starts with a shebang', () => {
  assert.ok(fs.readFileSync(bin, 'utf8').startsWith('#!/usr/bin/env node\n'));
});
