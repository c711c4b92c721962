// The `modules` option: the directories bare requests are looked up in, in order; names at every
// level from the base up, absolute directories as they are, and a package's own steps in each.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const modpath = require('../..');
const { makeTree } = require('./helpers');

const dir = makeTree({
  'proj/package.json': { name: 'proj', imports: { '#both': 'both' } },
  'proj/src/app/node_modules/.keep': '',
  'proj/src/app/b_modules/two/index.js': '',
  'proj/src/a_modules/two/index.js': '',
  'proj/web_modules/both/index.js': '',
  'proj/node_modules/both/index.js': '',
  'proj/web_modules/wx/package.json': {
    name: 'wx',
    exports: { '.': './main.js', './feat': './lib/feat.js' },
  },
  'proj/web_modules/wx/main.js': '',
  'proj/web_modules/wx/lib/feat.js': '',
  'proj/node_modules/nx/package.json': { name: 'nx', exports: { '.': './n.js' } },
  'proj/node_modules/nx/n.js': '',
  'proj/node_modules/dup/index.js': '',
  'shared/lib/sx/package.json': {
    name: 'sx',
    exports: { '.': { require: './c.js', import: './m.js' }, './p': './p.js' },
  },
  'shared/lib/sx/c.js': '',
  'shared/lib/sx/m.js': '',
  'shared/lib/sx/p.js': '',
  'shared/lib/dup/index.js': '',
  'shared/lib/util.js': '',
});
const at = (rel) => path.join(dir, ...rel.split('/'));
const base = at('proj/src/app');
const shared = at('shared/lib');

const rows = [
  // [what, modules, request, the answer below the tree, or an Error's message]
  ['a second name', ['web_modules'], 'wx', 'proj/web_modules/wx/main.js'],
  [
    'a second name: an exported subpath',
    ['web_modules'],
    'wx/feat',
    'proj/web_modules/wx/lib/feat.js',
  ],
  [
    'a second name: a subpath not exported',
    ['web_modules'],
    'wx/lib/feat.js',
    { message: 'Package path wx/lib/feat.js is not exported' },
  ],
  [
    'a name not listed is not looked in',
    ['web_modules'],
    'nx',
    { message: `Resolve 'nx' failed in '${base}'` },
  ],
  [
    'names in order at one level',
    ['web_modules', 'node_modules'],
    'both',
    'proj/web_modules/both/index.js',
  ],
  [
    'names in the other order',
    ['node_modules', 'web_modules'],
    'both',
    'proj/node_modules/both/index.js',
  ],
  [
    'a name walked to the root before the next',
    ['a_modules', 'b_modules'],
    'two',
    'proj/src/a_modules/two/index.js',
  ],
  [
    'the same names the other way round',
    ['b_modules', 'a_modules'],
    'two',
    'proj/src/app/b_modules/two/index.js',
  ],
  [
    'exports in node_modules after another name',
    ['web_modules', 'node_modules'],
    'nx',
    'proj/node_modules/nx/n.js',
  ],
  [
    'an absolute directory before node_modules',
    [shared, 'node_modules'],
    'dup',
    'shared/lib/dup/index.js',
  ],
  [
    'an absolute directory after node_modules',
    ['node_modules', shared],
    'dup',
    'proj/node_modules/dup/index.js',
  ],
  ['exports in an absolute directory', ['node_modules', shared], 'sx', 'shared/lib/sx/c.js'],
  [
    'exports in an absolute directory: a subpath',
    [shared, 'node_modules'],
    'sx/p',
    'shared/lib/sx/p.js',
  ],
  [
    'exports in an absolute directory: a subpath not exported',
    [shared],
    'sx/m.js',
    { message: 'Package path sx/m.js is not exported' },
  ],
  ['a file in an absolute directory', [shared], 'util', 'shared/lib/util.js'],
  [
    'a package named by an imports target',
    ['web_modules', 'node_modules'],
    '#both',
    'proj/web_modules/both/index.js',
  ],
  ['no module directories', [], 'both', { message: `Resolve 'both' failed in '${base}'` }],
];

describe('modules: where bare requests are looked up', () => {
  for (const fileSystemCache of [false, true]) {
    for (const [what, modules, request, want] of rows) {
      const shown = typeof want === 'string' ? want : want.message;
      test(`${what}${fileSystemCache ? ' (fileSystemCache)' : ''}: ${request} -> ${shown}`, () => {
        const r = new modpath.Resolver({
          modules,
          fileSystemCache,
          conditionNames: ['node', 'require'],
        });
        // Twice: with the cache the second answer comes from what the first one learned.
        for (let i = 0; i < 2; i++) {
          if (typeof want === 'string') assert.equal(r.resolve(base, request), at(want));
          else assert.throws(() => r.resolve(base, request), want);
        }
      });
    }
  }

  test('the default is node_modules alone', () => {
    const r = modpath.create({});
    assert.equal(modpath.resolve(r, base, 'both'), at('proj/node_modules/both/index.js'));
    assert.throws(() => modpath.resolve(r, base, 'wx'), { kind: 'NotFound' });
  });
});
