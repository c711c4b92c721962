// The addon's one table of options and what is made from it: the reading of create, the keys
// new Resolver accepts, the command line's flags and help, and the typings.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { root } = require('./helpers');

const addon = require(process.env.MODPATH_ADDON_PATH || path.join(root, 'build', 'modpath.node'));
const table = addon.optionTable;
const bin = path.join(root, 'bin', 'modpath.js');

// The code create throws for a value of no option's type, by the kind the table gives.
const CODE_OF_KIND = {
  boolean: 'BooleanExpected',
  string: 'StringExpected',
  list: 'InvalidArg',
  alias: 'InvalidArg',
  'extension-alias': 'ObjectExpected',
  restrictions: 'InvalidArg',
  object: 'ObjectExpected',
};

test('the table is an array of {key, kind, flag, help}, one row per key', () => {
  assert.ok(Array.isArray(table));
  assert.ok(table.length > 0);
  for (const row of table) {
    assert.deepEqual(Object.keys(row), ['key', 'kind', 'flag', 'help']);
    assert.ok(Object.hasOwn(CODE_OF_KIND, row.kind), `${row.key}: kind ${row.kind}`);
    assert.ok(row.help.includes('Default: '), `${row.key}: its help names the default`);
  }
  assert.equal(new Set(table.map((row) => row.key)).size, table.length);
  assert.ok(!Object.keys(addon).includes('optionTable'), 'the enumerable exports stay functions');
});

describe('create reads every key of the table, as its kind says', () => {
  for (const { key, kind } of table) {
    test(key, () => {
      assert.throws(() => modpath.create({ [key]: Symbol('no option takes this') }), {
        code: CODE_OF_KIND[kind],
        option: key,
      });
    });
  }
  test('and nothing else', () => {
    assert.doesNotThrow(() => modpath.create({ notAnOption: Symbol('ignored') }));
  });
});

test('new Resolver takes exactly the keys of the table', () => {
  for (const { key } of table)
    assert.doesNotThrow(() => new modpath.Resolver({ [key]: undefined }));
  assert.throws(() => new modpath.Resolver({ notAnOption: true }), { option: 'notAnOption' });
});

describe('the command line', () => {
  const help = spawnSync(process.execPath, [bin, '--help'], { encoding: 'utf8' }).stdout;
  // A value of each kind that the parser takes.
  const VALUE_OF_KIND = {
    list: 'x',
    string: 'x',
    alias: 'a=b',
    'extension-alias': '.js=.ts',
    restrictions: '/x',
  };
  for (const { key, kind, flag } of table.filter((row) => row.flag !== '')) {
    const [name, word] = flag.split(' ');
    test(`${name} sets ${key}, and --help shows it`, () => {
      assert.ok(help.includes(`  ${flag} `), `--help shows ${flag}`);
      const forms =
        word === undefined ? [[name], [`--no-${name.slice(2)}`]] : [[name, VALUE_OF_KIND[kind]]];
      for (const form of forms) {
        if (word === undefined)
          assert.ok(help.includes(`  ${form[0]} `), `--help shows ${form[0]}`);
        const r = spawnSync(process.execPath, [bin, 'resolve', root, './x', ...form], {
          encoding: 'utf8',
        });
        assert.doesNotMatch(r.stderr, /unknown option|needs a value|takes no value/);
      }
    });
  }
  test('--options lists every key a JSON file can give', () => {
    const paragraph = help
      .slice(help.indexOf('  --options FILE'), help.indexOf('  --trace'))
      .replace(/\s+/g, ' ');
    const keys = table.filter((row) => row.kind !== 'object').map((row) => row.key);
    assert.ok(paragraph.includes(`(keys ${keys.join(', ')})`), paragraph);
    assert.doesNotMatch(paragraph, /fileSystem[,)]/);
  });
});

test('index.d.ts types every key of the table, and no other', () => {
  const typings = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  const start = typings.indexOf('export interface ResolverOptions {');
  const body = typings.slice(start, typings.indexOf('\n}', start));
  const keys = [...body.matchAll(/^ {2}(\w+)\??:/gm)].map((m) => m[1]);
  assert.deepEqual(keys.sort(), table.map((row) => row.key).sort());
});
