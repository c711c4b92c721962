// Preloaded with --require: every resolver the tests make asks one memfs volume that mirrors
// each tree the helpers write to disk, at the same paths, so the table tests' expected answers
// (the disk's) are checked against answers from memory. MODPATH_TEST_KEPT=1 also keeps facts
// wherever a test leaves fileSystemCache unset.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { Volume, createFsFromVolume } = require('memfs');

const helpers = require('./helpers');
const modpath = require('../..');

const vol = new Volume();
const memory = createFsFromVolume(vol);

function mirror(dir, tree) {
  for (const [rel, content] of Object.entries(tree)) {
    const file = path.join(dir, ...rel.split('/'));
    vol.mkdirSync(path.dirname(file), { recursive: true });
    if (content !== null && typeof content === 'object' && 'symlink' in content) {
      vol.symlinkSync(content.symlink, file);
    } else if (content !== null && typeof content === 'object' && content.dir === true) {
      vol.mkdirSync(file, { recursive: true });
    } else if (typeof content === 'string' || Buffer.isBuffer(content)) {
      vol.writeFileSync(file, content);
    } else {
      vol.writeFileSync(file, JSON.stringify(content));
    }
  }
}

const { makeTree, writeTree } = helpers;
const trees = [];
helpers.makeTree = (tree) => {
  const dir = makeTree(tree);
  trees.push(dir + path.sep);
  vol.mkdirSync(dir, { recursive: true });
  mirror(dir, tree);
  return dir;
};

// What the tests do to their trees with node:fs after making them, done to the volume too.
const inTree = (p) => typeof p === 'string' && trees.some((dir) => p.startsWith(dir));
for (const name of [
  'writeFileSync',
  'mkdirSync',
  'symlinkSync',
  'unlinkSync',
  'rmSync',
  'renameSync',
  'utimesSync',
  'chmodSync',
]) {
  const original = fs[name];
  fs[name] = function (...args) {
    const out = original.apply(this, args);
    if (inTree(args[0]) || inTree(args[1])) {
      try {
        // memfs's rmSync of a link removes what it points to; node's, the link.
        const link = name === 'rmSync' && vol.lstatSync(args[0]).isSymbolicLink();
        vol[link ? 'unlinkSync' : name](...(link ? [args[0]] : args));
      } catch {
        // what the volume cannot do (chmod as root) it leaves as it was
      }
    }
    return out;
  };
}
helpers.writeTree = (dir, tree) => {
  writeTree(dir, tree);
  mirror(dir, tree);
};

const kept = process.env.MODPATH_TEST_KEPT === '1';
// Options objects only, and read through as they are (getters included, inherited keys are read
// too): the tests of bad options see them as they wrote them.
const withMemory = (options) => {
  if (options === null || typeof options !== 'object' || Array.isArray(options)) return options;
  if ('fileSystem' in options) return options;
  const out = Object.create(options);
  out.fileSystem = memory;
  if (kept && !('fileSystemCache' in options)) out.fileSystemCache = true;
  return out;
};
const { create, createWithExternalCache, Resolver } = modpath;
modpath.create = (options) => create(withMemory(options));
modpath.createWithExternalCache = (options, cache) =>
  createWithExternalCache(withMemory(options), cache);
modpath.Resolver = class extends Resolver {
  constructor(options, ...rest) {
    super(withMemory(options === undefined ? {} : options), ...rest);
  }
};

// How many questions the volume was asked, told at exit: a run that asked none tested the disk.
let asked = 0;
for (const name of [
  'statSync',
  'lstatSync',
  'realpathSync',
  'readlinkSync',
  'readdirSync',
  'readFileSync',
]) {
  const method = memory[name].bind(memory);
  memory[name] = (...args) => {
    asked++;
    return method(...args);
  };
}
process.env.MODPATH_TEST_THROUGH_MEMFS = '1';
process.on('exit', () => process.stderr.write(`through memfs: ${asked} questions\n`));
