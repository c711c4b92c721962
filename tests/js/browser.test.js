// The browser entry in headless Chromium: a page bundled by esbuild for the browser (so the
// package's `browser` export is what it gets) instantiates the WebAssembly build over an
// in-memory file system from npm (memfs, as @napi-rs/wasm-runtime/fs ships it for browsers) and
// resolves requests in it; the page's console output is what is checked. Skipped where
// Chromium or the WebAssembly build is missing.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const wasmFile = [
  path.join(root, 'wasm', 'modpath.wasm'),
  path.join(root, 'build-wasm32-wasi', 'modpath.wasm'),
].find((f) => fs.existsSync(f));
const chromium = ['chromium', 'chromium-browser']
  .map((name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim())
  .find(Boolean);
const skip = !wasmFile
  ? 'no WebAssembly build (node scripts/build.js --target wasm32-wasi)'
  : !chromium
    ? 'no Chromium (apt-get install chromium)'
    : false;

// The tree the page resolves in: a browser field, an exports map with a browser condition, a
// link, and a request that fails.
const TREE = {
  '/app/src/index.js': '',
  '/app/src/util.ts': '',
  '/app/package.json': JSON.stringify({ name: 'app' }),
  '/app/node_modules/plain/package.json': JSON.stringify({ main: 'lib/main.js' }),
  '/app/node_modules/plain/lib/main.js': '',
  '/app/node_modules/dual/package.json': JSON.stringify({
    exports: { '.': { browser: './web.js', node: './node.js', default: './node.js' } },
  }),
  '/app/node_modules/dual/web.js': '',
  '/app/node_modules/dual/node.js': '',
  '/app/node_modules/swapped/package.json': JSON.stringify({
    main: 'server.js',
    browser: { './server.js': './client.js' },
  }),
  '/app/node_modules/swapped/server.js': '',
  '/app/node_modules/swapped/client.js': '',
  '/store/linked-1.0.0/package.json': JSON.stringify({ main: 'index.js' }),
  '/store/linked-1.0.0/index.js': '',
};
// [request, the answer expected (null: the request fails)]
const ROWS = [
  ['./index.js', '/app/src/index.js'],
  ['./util', '/app/src/util.ts'],
  ['plain', '/app/node_modules/plain/lib/main.js'],
  ['dual', '/app/node_modules/dual/web.js'],
  ['swapped', '/app/node_modules/swapped/client.js'],
  ['linked', '/store/linked-1.0.0/index.js'],
  ['missing', null],
];

const PAGE = `
import { instantiate } from 'modpath';
import { memfs } from '@napi-rs/wasm-runtime/fs';

const tree = ${JSON.stringify(TREE)};
const rows = ${JSON.stringify(ROWS.map(([request]) => request))};
try {
  const { fs } = memfs(tree);
  fs.symlinkSync('/store/linked-1.0.0', '/app/node_modules/linked');
  const modpath = await instantiate({ fs, wasm: fetch('/modpath.wasm') });
  const resolver = new modpath.Resolver({
    conditionNames: ['browser', 'import'],
    extensions: ['.js', '.ts'],
    browserField: true,
  });
  const answers = rows.map((request) => {
    try {
      return resolver.resolve('/app/src', request);
    } catch (err) {
      return { error: err.kind || err.message };
    }
  });
  const late = await resolver.resolveAsync('/app/src', 'plain');
  console.log('modpath-page ' + JSON.stringify({ answers, late }));
} catch (err) {
  console.log('modpath-page ' + JSON.stringify({ failed: String(err && err.stack) }));
}
`;

function bundle(dir) {
  fs.mkdirSync(path.join(dir, 'node_modules'));
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'modpath'), 'dir');
  fs.writeFileSync(path.join(dir, 'page.mjs'), PAGE);
  const esbuild = require('esbuild');
  esbuild.buildSync({
    entryPoints: [path.join(dir, 'page.mjs')],
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    outfile: path.join(dir, 'page.js'),
    nodePaths: [path.join(root, 'node_modules')],
    logLevel: 'error',
  });
  return fs.readFileSync(path.join(dir, 'page.js'));
}

test(
  'a page in headless Chromium resolves in an in-memory tree',
  { skip, timeout: 120000 },
  async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-browser-'));
    const files = {
      '/': ['text/html', '<!doctype html><script type="module" src="/page.js"></script>'],
      '/page.js': ['text/javascript', bundle(dir)],
      '/modpath.wasm': ['application/wasm', fs.readFileSync(wasmFile)],
    };
    const server = http.createServer((req, res) => {
      const file = files[req.url];
      res.writeHead(file ? 200 : 404, { 'content-type': file ? file[0] : 'text/plain' });
      res.end(file ? file[1] : 'not found');
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    const url = `http://127.0.0.1:${server.address().port}/`;
    const browser = spawn(
      chromium,
      [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        `--user-data-dir=${path.join(dir, 'profile')}`,
        '--enable-logging=stderr',
        '--v=0',
        url,
      ],
      // Its own process group, so that its helper processes end with it.
      { stdio: ['ignore', 'ignore', 'pipe'], detached: true },
    );
    let log = '';
    let line;
    try {
      line = await new Promise((done, failed) => {
        const timer = setTimeout(
          () => failed(new Error(`no answer from the page:\n${log}`)),
          90000,
        );
        browser.stderr.setEncoding('utf8');
        browser.stderr.on('data', (chunk) => {
          log += chunk;
          const m = /"modpath-page (.*)", source:/.exec(log);
          if (m) {
            clearTimeout(timer);
            done(m[1]);
          }
        });
        browser.on('exit', (code) => failed(new Error(`Chromium ended (${code}):\n${log}`)));
      });
    } finally {
      const ended = new Promise((done) =>
        browser.exitCode !== null ? done() : browser.on('exit', done),
      );
      try {
        process.kill(-browser.pid, 'SIGKILL');
      } catch {
        browser.kill('SIGKILL'); // the group is gone already
      }
      server.close();
      await ended;
      // A helper process may still be writing its last files into the profile.
      fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
    const got = JSON.parse(line);
    assert.equal(got.failed, undefined, got.failed);
    const expected = ROWS.map(([, answer]) => (answer === null ? { error: 'NotFound' } : answer));
    assert.deepEqual(got.answers, expected);
    assert.equal(got.late, '/app/node_modules/plain/lib/main.js');
  },
);
