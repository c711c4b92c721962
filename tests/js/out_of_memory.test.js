// A real allocation failure inside the addon, with no interposed operator new (a prebuilt addon
// keeps its C++ runtime to itself, so exceptions.test.js cannot reach it): the child's address
// space is capped with prlimit once a long request is ready, so that copying the request fails;
// the std::bad_alloc must unwind to a thrown Error and the addon go on working.
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const { test } = require('node:test');

const { root } = require('./helpers');

const sanitized = /asan/.test(process.env.LD_PRELOAD || '');
const prlimit =
  process.platform === 'linux' &&
  spawnSync('prlimit', ['--version'], { encoding: 'utf8' }).status === 0;

const CHILD = `
  const fs = require('node:fs');
  const modpath = require(${JSON.stringify(root)});
  const resolver = modpath.create({});
  // A flat string of 200 MB: V8 holds it already, the addon's copy is what the cap stops.
  const long = Buffer.alloc(200e6, 'x').toString('latin1');
  modpath.resolve(resolver, ${JSON.stringify(root)}, './index.js');
  process.stdout.write(/VmSize:\\s+(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1] + '\\n');
  process.stdin.once('data', () => {
    const out = {};
    try {
      modpath.resolve(resolver, '/', long);
      out.threw = false;
    } catch (e) {
      out.threw = e.message;
    }
    out.after = modpath.resolve(resolver, ${JSON.stringify(root)}, './index.js');
    process.stdout.write(JSON.stringify(out) + '\\n');
    process.exit(0);
  });
`;

test(
  'a failed allocation in the addon is a thrown Error',
  {
    skip:
      (sanitized && 'ASan reserves more address space than the cap') ||
      (!prlimit && 'prlimit not found'),
  },
  async () => {
    const child = spawn(process.execPath, ['-e', CHILD], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
    });
    const lines = [];
    await new Promise((resolve, reject) => {
      child.stdout.on('data', (d) => {
        out += d;
        while (out.includes('\n')) {
          const i = out.indexOf('\n');
          lines.push(out.slice(0, i));
          out = out.slice(i + 1);
          if (lines.length === 1) {
            // 100 MB above what the child maps now: less than the copy needs.
            const cap = (Number(lines[0]) + 100_000) * 1024;
            const r = spawnSync('prlimit', ['--pid', String(child.pid), `--as=${cap}`], {
              encoding: 'utf8',
            });
            if (r.status !== 0) reject(new Error(r.stderr));
            child.stdin.write('go\n');
          }
        }
      });
      child.on('exit', (code, signal) =>
        code === 0 ? resolve() : reject(new Error(`child exited ${code ?? signal}: ${err}`)),
      );
    });
    const answer = JSON.parse(lines[1]);
    assert.equal(answer.threw, 'modpath: out of memory while resolving');
    assert.equal(answer.after, require('node:path').join(root, 'index.js'));
  },
);
