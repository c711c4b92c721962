// A C++ exception inside the addon (an allocation that fails, above all) comes out of every
// function as a thrown Error, and the process goes on. No input makes the addon throw one, so a
// child process runs with an operator new, preloaded, that throws for a single allocation size.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { root } = require('./helpers');

// Under the ASan build its own operator new comes first, so ours would never be called.
const sanitized = /asan/.test(process.env.LD_PRELOAD || '');

const SHIM = `
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

// Throws for allocations of exactly MODPATH_FAIL_SIZE bytes, what MODPATH_FAIL_WITH names.
void* operator new(std::size_t n) {
  static const std::size_t fail_size = [] {
    const char* s = std::getenv("MODPATH_FAIL_SIZE");
    return s ? std::strtoull(s, nullptr, 10) : 0;
  }();
  if (n == fail_size) {
    const char* with = std::getenv("MODPATH_FAIL_WITH");
    if (with && std::strcmp(with, "bad_alloc") == 0) throw std::bad_alloc();
    if (with && std::strcmp(with, "runtime_error") == 0) throw std::runtime_error("injected");
    throw 42;
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
`;

// A string of this many bytes is copied into one allocation of one byte more, the first of that
// size in any call; the size is one nothing else in a run asks for.
const LENGTH = 100_003;
const FAIL_SIZE = LENGTH + 1;

const CHILD = `
  const modpath = require(${JSON.stringify(root)});
  const long = 'x'.repeat(${LENGTH});
  const calls = {
    create: () => modpath.create({ extensions: [long] }),
    createWithExternalCache: () =>
      modpath.createWithExternalCache({ mainFiles: [long] }, modpath.createExternalCache()),
    resolve: () => modpath.resolve(modpath.create({}), '/', long),
    loadSideEffects: () => modpath.loadSideEffects(modpath.create({}), long),
    purgeCache: () => modpath.purgeCache(modpath.createExternalCache(), [long]),
  };
  const out = {};
  for (const [name, call] of Object.entries(calls)) {
    try {
      call();
      out[name] = 'returned';
    } catch (e) {
      out[name] = { message: e.message, code: e.code, isError: e instanceof Error };
    }
  }
  // The addon still works after all of that.
  out.after = modpath.resolve(modpath.create({}), ${JSON.stringify(root)}, './index.js');
  process.stdout.write(JSON.stringify(out));
`;

function buildShim(dir) {
  fs.writeFileSync(path.join(dir, 'shim.cpp'), SHIM);
  const lib = path.join(dir, 'shim.so');
  const cxx = process.env.CXX || 'c++';
  const r = spawnSync(cxx, ['-shared', '-fPIC', '-O1', '-o', lib, path.join(dir, 'shim.cpp')], {
    encoding: 'utf8',
  });
  assert.equal(r.status, 0, `${cxx} could not build the shim: ${r.error || r.stderr}`);
  return lib;
}

describe(
  'exceptions thrown inside the addon',
  {
    skip:
      (sanitized && 'ASan owns operator new') ||
      (process.platform === 'win32' &&
        'the failing operator new is an LD_PRELOAD shim, for Linux only'),
  },
  () => {
    const kinds = [
      // [what is thrown, MODPATH_FAIL_WITH, the message of each call, by what it was doing]
      ['std::bad_alloc', 'bad_alloc', (doing) => `modpath: out of memory while ${doing}`],
      [
        'another std::exception',
        'runtime_error',
        (doing) => `modpath: unexpected error while ${doing}: injected`,
      ],
      [
        'a value that is no std::exception',
        'int',
        (doing) => `modpath: unexpected error while ${doing}`,
      ],
    ];
    const doing = {
      create: 'creating a resolver',
      createWithExternalCache: 'creating a resolver',
      resolve: 'resolving',
      loadSideEffects: 'loading side effects',
      purgeCache: 'purging the cache',
    };
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-shim-'));
    let shim;
    before(() => {
      shim = buildShim(dir);
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));
    for (const [what, failWith, message] of kinds) {
      test(`${what} becomes a thrown Error in every function`, () => {
        const r = spawnSync(process.execPath, ['-e', CHILD], {
          encoding: 'utf8',
          env: {
            ...process.env,
            LD_PRELOAD: shim,
            MODPATH_FAIL_SIZE: String(FAIL_SIZE),
            MODPATH_FAIL_WITH: failWith,
          },
        });
        assert.equal(r.status, 0, `child ended with ${r.signal || r.status}: ${r.stderr}`);
        const got = JSON.parse(r.stdout);
        for (const [name, action] of Object.entries(doing)) {
          assert.deepEqual(
            got[name],
            { message: message(action), code: 'GenericFailure', isError: true },
            name,
          );
        }
        assert.equal(got.after, path.join(root, 'index.js'));
      });
    }
  },
);
