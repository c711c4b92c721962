// The options object of create and createWithExternalCache: accepted values, defaults, and the
// error thrown for the first value that is not accepted.
'use strict';

const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const path = require('node:path');
const modpath = require('../..');
const { makeTree, assertThrows } = require('./helpers');

const GET_PROP = (key) => `Failed to get property with field \`${key}\``;
const NOT_BOOL = (key) => `Failed to convert field \`${key}\` to a boolean`;
const NOT_STRING = (key) => `Failed to convert field \`${key}\` to a string`;
const NOT_STRING_ELEMENT = (i, key) =>
  `Failed to convert element with index \`${i}\` of field \`${key}\` to a string`;
const NOT_ARRAY = 'Given napi value is not an array';

function throwingElement(index) {
  const list = ['.js', '.json'];
  Object.defineProperty(list, index, {
    get() {
      throw new Error('element getter');
    },
  });
  return list;
}

const BOOLEAN_KEYS = ['enforceExtension', 'browserField', 'symlinks', 'preferRelative'];
const STRING_KEYS = ['descriptionFile', 'tsconfigPath'];
const LIST_KEYS = ['extensions', 'conditionNames', 'mainFiles', 'mainFields', 'modules'];

const failures = [
  // [what, options (or a thunk for the arguments), message, code]
  ['no options at all', undefined, GET_PROP('extensions'), 'ObjectExpected'],
  ['null options', null, GET_PROP('extensions'), 'ObjectExpected'],
  ...BOOLEAN_KEYS.flatMap((key) => [
    [`${key} a number`, { [key]: 1 }, NOT_BOOL(key), 'BooleanExpected'],
    [`${key} a string`, { [key]: 'true' }, NOT_BOOL(key), 'BooleanExpected'],
    [`${key} an object`, { [key]: {} }, NOT_BOOL(key), 'BooleanExpected'],
  ]),
  ...STRING_KEYS.flatMap((key) => [
    [`${key} a number`, { [key]: 5 }, NOT_STRING(key), 'StringExpected'],
    [`${key} a boolean`, { [key]: true }, NOT_STRING(key), 'StringExpected'],
    [`${key} an array`, { [key]: ['package.json'] }, NOT_STRING(key), 'StringExpected'],
  ]),
  ...LIST_KEYS.flatMap((key) => [
    [`${key} a string`, { [key]: '.js' }, NOT_ARRAY, 'InvalidArg'],
    [`${key} a number`, { [key]: 1 }, NOT_ARRAY, 'InvalidArg'],
    [`${key} an array-like object`, { [key]: { length: 1, 0: 'x' } }, NOT_ARRAY, 'InvalidArg'],
    [`${key} with a number`, { [key]: ['.js', 5] }, NOT_STRING_ELEMENT(1, key), 'StringExpected'],
    [`${key} with null`, { [key]: [null] }, NOT_STRING_ELEMENT(0, key), 'StringExpected'],
    [
      `${key} with undefined`,
      { [key]: ['a', undefined] },
      NOT_STRING_ELEMENT(1, key),
      'StringExpected',
    ],
    // eslint-disable-next-line no-sparse-arrays
    [`${key} with a hole`, { [key]: ['a', , 'b'] }, NOT_STRING_ELEMENT(1, key), 'StringExpected'],
    [
      `${key} with a throwing element`,
      { [key]: throwingElement(1) },
      'Failed to get element with index `1`',
      'GenericFailure',
    ],
  ]),
  // A module directory is a name looked for at every level or an absolute path.
  ...[[''], ['./src'], ['src/lib'], ['.'], ['..'], ['node_modules', '../vendor']].map((modules) => {
    const i = modules.length - 1;
    return [
      `modules with ${JSON.stringify(modules[i])}`,
      { modules },
      `Element with index \`${i}\` of field \`modules\` must be a directory name or an ` +
        `absolute path, got '${modules[i]}'`,
      'InvalidArg',
    ];
  }),
  ['alias a string', { alias: 'a' }, NOT_ARRAY, 'InvalidArg'],
  // An object is the object form now, { key: value }: an entry's shape is no value there.
  [
    'alias a single entry object',
    { alias: { key: 'a', value: {} } },
    'Field `alias.value` must be a string, false or an array of them',
    'InvalidArg',
  ],
  [
    'alias element with only a value',
    { alias: [{ value: 'b' }] },
    'Missing field `key`',
    'InvalidArg',
  ],
  [
    'alias element with a null key',
    { alias: [{ key: null, value: 'b' }] },
    'Missing field `key`',
    'InvalidArg',
  ],
  ['alias element a number', { alias: [5] }, 'Missing field `key`', 'InvalidArg'],
  ['alias element null', { alias: [null] }, GET_PROP('key'), 'ObjectExpected'],
  ['alias element undefined', { alias: [undefined] }, GET_PROP('key'), 'ObjectExpected'],
  ['alias second element null', { alias: [{ key: 'a' }, null] }, GET_PROP('key'), 'ObjectExpected'],
  ['alias key a number', { alias: [{ key: 1 }] }, NOT_STRING('key'), 'StringExpected'],
  [
    'alias value a boolean',
    { alias: [{ key: 'a', value: false }] },
    NOT_STRING('value'),
    'StringExpected',
  ],
  [
    'a throwing getter',
    {
      get mainFiles() {
        throw new Error('getter');
      },
    },
    GET_PROP('mainFiles'),
    'GenericFailure',
  ],
  // Keys are read in a fixed order whatever order the object has: the first error wins.
  ['extensions and symlinks both wrong', { extensions: 1, symlinks: 'x' }, NOT_ARRAY, 'InvalidArg'],
  [
    'symlinks and extensions both wrong, symlinks first',
    { symlinks: 'x', extensions: 1 },
    NOT_ARRAY,
    'InvalidArg',
  ],
  [
    'tsconfigPath and modules both wrong',
    { tsconfigPath: 1, modules: 'x' },
    NOT_ARRAY,
    'InvalidArg',
  ],
  [
    'alias before browserField',
    { browserField: 1, alias: [{}] },
    'Missing field `key`',
    'InvalidArg',
  ],
];

describe('options that are rejected', () => {
  for (const [what, options, message, code] of failures) {
    test(`${what}: create throws "${message}" (${code})`, () => {
      assertThrows(
        () => (options === undefined ? modpath.create() : modpath.create(options)),
        message,
        code,
      );
    });
    test(`${what}: createWithExternalCache throws the same`, () => {
      assertThrows(
        () => modpath.createWithExternalCache(options, modpath.createExternalCache()),
        message,
        code,
      );
    });
  }

  test('the engine exception of a failed property read is kept as the cause', () => {
    const getterError = new Error('getter');
    assert.throws(
      () =>
        modpath.create({
          get symlinks() {
            throw getterError;
          },
        }),
      (err) => {
        assert.equal(err.cause, getterError);
        return true;
      },
    );
  });

  test('keys after the first error are not read', () => {
    let read = false;
    assert.throws(() =>
      modpath.create({
        extensions: 'x',
        get symlinks() {
          read = true;
          return true;
        },
      }),
    );
    assert.equal(read, false);
  });

  test('keys other than the options are never read, and in this order', () => {
    const seen = [];
    const options = new Proxy(
      {},
      {
        get(target, key) {
          seen.push(key);
          return undefined;
        },
      },
    );
    modpath.create(options);
    assert.deepEqual(seen, [
      'extensions',
      'enforceExtension',
      'alias',
      'browserField',
      'conditionNames',
      'symlinks',
      'descriptionFile',
      'descriptionFiles',
      'mainFiles',
      'mainFields',
      'modules',
      'preferRelative',
      'tsconfigPath',
      'fileSystemCache',
      'aliasInNodeModules',
      'extensionAlias',
      'fallback',
      'fullySpecified',
      'aliasFields',
      'exportsFields',
      'importsFields',
      'builtins',
      'roots',
      'preferAbsolute',
      'restrictions',
      'resolveToContext',
      'pnp',
      // Read by the binding after the core's table.
      'fileSystem',
    ]);
  });
});

describe('options that are accepted', () => {
  const accepted = [
    ['an empty object', {}],
    [
      'every key null',
      Object.fromEntries(
        [...BOOLEAN_KEYS, ...STRING_KEYS, ...LIST_KEYS, 'alias'].map((k) => [k, null]),
      ),
    ],
    [
      'every key undefined',
      Object.fromEntries(
        [...BOOLEAN_KEYS, ...STRING_KEYS, ...LIST_KEYS, 'alias'].map((k) => [k, undefined]),
      ),
    ],
    ['unknown keys', { foo: 1, resolveToContext: true }],
    ['modules with another directory name', { modules: ['web_modules'] }],
    ['modules with an absolute directory', { modules: [path.resolve('vendor'), 'node_modules'] }],
    ['modules with a name starting with a dot', { modules: ['.modules', '..x'] }],
    ['an empty descriptionFile', { descriptionFile: '' }],
    ['an empty tsconfigPath', { tsconfigPath: '' }],
    ['conditionNames with duplicates', { conditionNames: ['node', 'node', 'require'] }],
    ['extensions with duplicates', { extensions: ['.js', '.js'] }],
    ['every list empty', Object.fromEntries([...LIST_KEYS, 'alias'].map((k) => [k, []]))],
    ['alias value null or undefined', { alias: [{ key: 'a', value: null }, { key: 'b' }] }],
    [
      'alias elements of a subclass',
      { alias: [Object.assign(Object.create({ x: 1 }), { key: 'a', value: 'b' })] },
    ],
  ];
  for (const [what, options] of accepted) {
    test(`${what}: create makes a resolver`, () => {
      const handle = modpath.create(options);
      assert.equal(typeof handle, 'object');
      assert.notEqual(handle, null);
    });
  }
});

describe('what the options do', () => {
  const dir = makeTree({
    'a.js': '',
    'a.json': '',
    a: '',
    'f.js': '',
    'f.json': '',
    'f.node': '',
    'b.json': '',
    'b.node': '',
    'c.node': '',
    'd.js': '',
    'd.js.js': '',
    'e.ts': '',
    'e.js': '',
    'dir/index.js': '',
    'dir/index.json': '',
    'dir/main.js': '',
    'util.js': '',
    'only.mjs': '',
  });
  const at = (rel) => path.join(dir, rel);

  const rows = [
    // [what, options, request, expected path relative to dir]
    ['default extensions: .js first', {}, './f', 'f.js'],
    ['default extensions: .json before .node', {}, './b', 'b.json'],
    ['default extensions: .node last', {}, './c', 'c.node'],
    ['default: the path as written wins over an extension', {}, './a', 'a'],
    ['default: the main file is index', {}, './dir', 'dir/index.js'],
    ['default: a request with its extension', {}, './d.js', 'd.js'],
    ['extensions in the given order', { extensions: ['.ts', '.js'] }, './e', 'e.ts'],
    ['extensions in the other order', { extensions: ['.js', '.ts'] }, './e', 'e.js'],
    [
      'an extension without a dot is appended as is',
      { extensions: ['mjs'] },
      './only.',
      'only.mjs',
    ],
    [
      'enforceExtension true never takes the path as written',
      { extensions: ['.js'], enforceExtension: true },
      './d.js',
      'd.js.js',
    ],
    [
      'an empty extension makes enforcement the default',
      { extensions: ['.js', ''] },
      './a',
      'a.js',
    ],
    [
      'enforceExtension false tries the path as written first',
      { extensions: ['.js', ''], enforceExtension: false },
      './a',
      'a',
    ],
    ['null keeps a default', { extensions: null, symlinks: null }, './c', 'c.node'],
    ['mainFiles in order', { mainFiles: ['main', 'index'] }, './dir', 'dir/main.js'],
    [
      'mainFiles with extensions in order',
      { extensions: ['.json', '.js'] },
      './dir',
      'dir/index.json',
    ],
    [
      'preferRelative tries a bare request as ./ first',
      { preferRelative: true },
      'util',
      'util.js',
    ],
  ];
  for (const [what, options, request, expected] of rows) {
    test(`${what}: ${request} -> ${expected}`, () => {
      assert.equal(modpath.resolve(modpath.create(options), dir, request), at(expected));
    });
  }

  const misses = [
    ['an empty extensions list appends nothing', { extensions: [] }, './c'],
    ['an empty mainFiles list finds no main file', { mainFiles: [] }, './dir'],
    [
      'an empty extensions list with enforcement finds nothing',
      { extensions: [], enforceExtension: true },
      './a.js',
    ],
  ];
  for (const [what, options, request] of misses) {
    test(`${what}: ${request} fails`, () => {
      assertThrows(
        () => modpath.resolve(modpath.create(options), dir, request),
        `Resolve '${request}' failed in '${dir}'`,
        'GenericFailure',
      );
    });
  }
});
