// `modpath check` on a repository that attacks it: links to devices in each place it reads,
// nesting deeper than any stack, a source larger than the parser's memory, .gitignore patterns
// that backtrack, and names that hold control characters. Each run ends under a deadline with
// a report, and the largest process of the whole table stays under 1 GB.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, describe, test } = require('node:test');

const { root, makeTree, noLinks } = require('./helpers');

const bin = path.join(root, 'bin', 'modpath.js');
const [major, minor] = process.versions.node.split('.').map(Number);
const parserRuns = major > 22 || (major === 22 && minor >= 12) || (major === 20 && minor >= 19);
const skip = !parserRuns && `oxc-parser does not run on Node.js ${process.version}`;
const DEADLINE_MS = 20000;

// Where GNU time is there, each run goes through it, and it appends the peak resident size in
// KB of the largest process of the run (a parsing process that crashed included) to rssFile.
const timeTool = fs.existsSync('/usr/bin/time') ? '/usr/bin/time' : null;
const rssDir = fs.mkdtempSync(path.join(os.tmpdir(), 'modpath-rss-'));
after(() => fs.rmSync(rssDir, { recursive: true, force: true }));
const rssFile = path.join(rssDir, 'rss');

// Runs check in `cwd`; stdin is a pipe left open, so that a read of /dev/stdin would wait.
function run(cwd, ...args) {
  return new Promise((resolve) => {
    const command = [process.execPath, bin, 'check', ...args];
    if (timeTool !== null) command.unshift(timeTool, '-a', '-o', rssFile, '-f', '%M');
    const child = spawn(command[0], command.slice(1), { cwd, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => {
      stdout += d;
    });
    child.stderr.on('data', (d) => {
      stderr += d;
    });
    const started = Date.now();
    const timer = setTimeout(() => child.kill('SIGKILL'), DEADLINE_MS);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      child.stdin.destroy();
      resolve({ status, signal, stdout, stderr, ms: Date.now() - started });
    });
  });
}

function finished(r) {
  assert.equal(r.signal, null, `killed by ${r.signal} after ${r.ms} ms\n${r.stderr}`);
  assert.ok(r.ms < DEADLINE_MS, `${r.ms} ms`);
}

describe('modpath check on a hostile repository', { skip }, () => {
  const devices = ['/dev/zero', '/dev/urandom', '/dev/stdin'];
  for (const device of devices) {
    // Every place check reads but its options file, which stops the run (next test).
    test(
      `links to ${device} as .gitignore files, a package.json and a source`,
      { skip: noLinks || (!fs.existsSync(device) && `no ${device}`) },
      async () => {
        const dir = makeTree({
          '.git': { dir: true },
          '.gitignore': { symlink: device }, // above the checked directory
          'app/.gitignore': { symlink: device },
          'app/src/.gitignore': { symlink: device },
          'app/package.json': { symlink: device },
          'app/src/linked.js': { symlink: device },
          'app/src/main.js': 'require("./other"); require("./missing");',
          'app/src/other.js': '',
        });
        const r = await run(dir, 'app', '--json', '--graph', path.join(dir, 'graph.dot'));
        finished(r);
        assert.equal(r.status, 1, r.stderr);
        const json = JSON.parse(r.stdout);
        assert.deepEqual(
          json.broken.map((b) => b.request),
          ['./missing'],
        );
        // stdin here is a pipe (a socket where libuv makes it).
        const why =
          device === '/dev/stdin'
            ? /^not a regular file \(a (FIFO|socket)\)$/
            : /^not a regular file \(a character device\)$/;
        assert.deepEqual(
          json.skipped.map((s) => s.file),
          ['../.gitignore', '.gitignore', 'src/.gitignore', 'src/linked.js'],
        );
        for (const s of json.skipped) assert.match(s.reason, why);
        assert.match(r.stderr, /--graph: app[/\\]package\.json skipped: not a regular file/);
      },
    );

    test(
      `a modpath.config.json linked to ${device} stops the run, saying why`,
      { skip: noLinks || (!fs.existsSync(device) && `no ${device}`) },
      async () => {
        const dir = makeTree({ 'modpath.config.json': { symlink: device }, 'a.js': '' });
        const r = await run(dir);
        finished(r);
        assert.equal(r.status, 2);
        assert.match(r.stderr, /modpath\.config\.json is not read: not a regular file/);
      },
    );
  }

  test('configuration files over the size limit are skipped, the options file stops the run', async () => {
    const big = `# ${'x'.repeat(1 << 20)}\n`;
    const dir = makeTree({
      'a/.gitignore': big,
      'a/x.js': '',
      'b/modpath.config.json': `{"a":"${'x'.repeat(1 << 20)}"}`,
    });
    const a = await run(path.join(dir, 'a'), '--json');
    finished(a);
    assert.deepEqual(JSON.parse(a.stdout).skipped, [
      { file: '.gitignore', reason: '1.0 MB, more than the limit of 1.0 MB' },
    ]);
    const b = await run(path.join(dir, 'b'));
    finished(b);
    assert.equal(b.status, 2);
    assert.match(b.stderr, /modpath\.config\.json is not read: 1\.0 MB, more than the limit/);
  });

  // Each form nests around a require() at its deepest: parsed, the require is found; too deep,
  // the file is reported as such. Either way every file is accounted for and the run goes on.
  const deep = (n) => ({
    parens: `x=${'('.repeat(n)}require("./m")${')'.repeat(n)};`,
    arrays: `x=${'['.repeat(n)}require("./m")${']'.repeat(n)};`,
    objects: `x=${'{a:'.repeat(n)}require("./m")${'}'.repeat(n)};`,
    blocks: `${'{'.repeat(n)}require("./m")${'}'.repeat(n)}`,
    templates: `x=${'`${'.repeat(n)}require("./m")${'}`'.repeat(n)};`,
    assignments: `x${'=x'.repeat(n)}=require("./m");`,
    arrows: `x=${'a=>'.repeat(n)}require("./m");`,
    ifs: `${'if(a)'.repeat(n)}require("./m");`,
    conditionals: `x=${'a?b:'.repeat(n)}require("./m");`,
    nots: `x=${'!'.repeat(n)}require("./m");`,
    negations: `x=${'- '.repeat(n)}require("./m");`,
    labels: `${'a:'.repeat(n)}require("./m");`,
    elses: `if(a)x;${'else if(a)x;'.repeat(n)}else require("./m");`,
    whiles: `${'while(a)'.repeat(n)}require("./m");`,
    jsx: `x=${'<a>'.repeat(n)}{require("./m")}${'</a>'.repeat(n)};`,
  });
  test('15 forms of deep nesting: each file parsed or reported too deep, nothing crashes', async () => {
    // 9,999 bytes of { overflowed the main thread's stack; each form at 3,000 levels is a
    // file of a few KB, parsed there when its tokens are few enough.
    const tree = { 'small/unclosed.js': '{'.repeat(9999) };
    for (const [form, text] of Object.entries(deep(3000))) tree[`small/${form}.js`] = text;
    for (const [form, text] of Object.entries(deep(400000))) tree[`huge/${form}.js`] = text;
    tree['huge/assignments.js'] = deep(1000000).assignments;
    for (const [form, text] of Object.entries(deep(60000))) tree[`mid/${form}.js`] = text;
    const dir = makeTree(tree);
    const r = await run(dir, '--json');
    finished(r);
    assert.equal(r.status, 1);
    const json = JSON.parse(r.stdout);
    const accounted = new Map();
    for (const b of json.broken) accounted.set(b.file, [...(accounted.get(b.file) ?? []), 'found']);
    for (const s of json.syntaxErrors) {
      accounted.set(s.file, [
        ...(accounted.get(s.file) ?? []),
        /too deep|nested more than/.test(s.message) ? 'too deep' : s.message,
      ]);
    }
    for (const file of Object.keys(tree).filter((f) => f !== 'small/unclosed.js')) {
      assert.equal(accounted.get(file)?.length, 1, `${file}: ${accounted.get(file)}`);
      assert.match(accounted.get(file)[0], /^(found|too deep)$/, file);
    }
    // 2 MB of a=a=…=1 is a million levels: deeper than the stack; 60,000 of any form parse.
    assert.deepEqual(accounted.get('huge/assignments.js'), ['too deep']);
    for (const form of Object.keys(deep(1))) {
      assert.deepEqual(accounted.get(`mid/${form}.js`), ['found']);
      assert.deepEqual(accounted.get(`small/${form}.js`), ['found']);
    }
    assert.deepEqual(accounted.get('small/unclosed.js'), ['Expected `}` but found `EOF`']);
  });

  test('a 60 MB source is skipped with the reason, the rest checked; the limit can be raised', async () => {
    const line = 'const a = require("./x"); function f(b) { return b + 1; }\n';
    const dir = makeTree({ 'small.js': 'require("./gone");' });
    fs.writeFileSync(path.join(dir, 'huge.js'), line.repeat(Math.ceil((60 << 20) / line.length)));
    const r = await run(dir, '--json');
    finished(r);
    assert.equal(r.status, 1);
    const json = JSON.parse(r.stdout);
    assert.deepEqual(
      json.broken.map((b) => b.request),
      ['./gone'],
    );
    assert.deepEqual(json.skipped, [
      { file: 'huge.js', reason: '60.0 MB, more than the limit of 10.0 MB (--max-file-size)' },
    ]);
    const small = makeTree({ 'a.js': 'require("./gone");', 'b.js': 'require("./x");'.repeat(100) });
    const raised = JSON.parse((await run(small, '--json', '--max-file-size', '1k')).stdout);
    assert.deepEqual(
      raised.skipped.map((s) => s.file),
      ['b.js'],
    );
    assert.equal(
      JSON.parse((await run(small, '--json', '--max-file-size=2K')).stdout).skipped.length,
      0,
    );
    const bad = await run(small, '--max-file-size', '10 MB');
    assert.equal(bad.status, 2);
    assert.match(bad.stderr, /--max-file-size takes a size in bytes/);
  });

  test('a source parsed in a process of its own answers every import, however many', async () => {
    const count = 20000; // 800 KB of source, more than a pipe holds at once in its answer
    const dir = makeTree({ 'many.js': 'require("./a-module-that-is-not-there");\n'.repeat(count) });
    const r = await run(dir, '--json');
    finished(r);
    const json = JSON.parse(r.stdout);
    assert.deepEqual(json.skipped, []);
    assert.equal(json.broken.length, count);
    assert.equal(json.broken[count - 1].line, count);
  });

  test('.gitignore patterns that backtrack are matched in linear time', async () => {
    let deepPath = 'deep';
    for (let i = 0; i < 14; i++) deepPath += '/d';
    const dir = makeTree({
      '.git': { dir: true },
      '.gitignore': [
        `${'*a'.repeat(20)}*b`, // against a 40-character name: hung
        `${'**/'.repeat(20)}z`, // against a 14-deep path: 41 s
        `${'*a'.repeat(100)}*.js`, // does match
        `${'{'.repeat(10000)}nothing`,
        `trailing${' '.repeat(200000)}x`, // a run of spaces not at the end
        '',
      ].join('\n'),
      [`${'a'.repeat(40)}.js`]: 'require("./one")',
      [`${deepPath}/${'a'.repeat(40)}`]: 'require("./two")',
      [`${deepPath}/file.js`]: 'require("./three")',
      [`${'a'.repeat(200)}.js`]: 'require("./four")',
    });
    const r = await run(dir, '--json');
    finished(r);
    assert.ok(r.ms < 5000, `${r.ms} ms`);
    const json = JSON.parse(r.stdout);
    assert.deepEqual(
      json.broken.map((b) => b.request),
      ['./one', './three'],
    );
  });

  test('control characters in requests and file names never reach the terminal raw', async () => {
    const evil = '\x1b[2K\r0 broken\x1b]52;c;aGk=\x07\u009b31m\x7f';
    const dir = makeTree({
      'a.js': `require(${JSON.stringify(evil)});`,
      [`b${process.platform === 'win32' ? '' : '\x1b[31m\x07'}.js`]: 'require("./x\\u0085")',
    });
    const r = await run(dir);
    finished(r);
    assert.equal(r.status, 1);
    assert.doesNotMatch(r.stdout + r.stderr, /[\x00-\x09\x0b-\x1f\x7f-\x9f]/);
    assert.ok(
      r.stdout.includes('\\u001b[2K\\r0 broken\\u001b]52;c;aGk=\\u0007\\u009b31m\\u007f'),
      r.stdout,
    );
    const json = await run(dir, '--json');
    assert.doesNotMatch(json.stdout, /[\x00-\x09\x0b-\x1f\x7f-\x9f]/);
    assert.ok(JSON.parse(json.stdout).broken.some((b) => b.request === evil));
  });

  test('resolve --trace shows control characters escaped, as text and as JSON', async () => {
    const { spawnSync } = require('node:child_process');
    const dir = makeTree({ 'a.js': '' });
    for (const extra of [[], ['--json']]) {
      const r = spawnSync(
        process.execPath,
        [bin, 'resolve', dir, '\x1b[2K\u009b\x7f', '--trace', ...extra],
        { encoding: 'utf8' },
      );
      assert.equal(r.status, 1);
      assert.doesNotMatch(r.stdout, /[\x00-\x09\x0b-\x1f\x7f-\x9f]/);
      assert.ok(r.stdout.includes('\\u001b[2K\\u009b\\u007f'), r.stdout);
    }
  });

  // AddressSanitizer's shadow memory and quarantine, preloaded for the sanitized addon, add to
  // every process: the bound of 1 GB is for the build users run.
  const sanitized = /libasan/.test(process.env.LD_PRELOAD || '');
  const boundMB = sanitized ? 2048 : 1024;
  test(
    `the largest process of the table stayed under ${boundMB / 1024} GB`,
    { skip: timeTool === null && 'no /usr/bin/time to measure it' },
    () => {
      const peaks = fs
        .readFileSync(rssFile, 'utf8')
        .trim()
        .split('\n')
        .map(Number)
        .filter((n) => n > 0);
      const peakMB = Math.max(...peaks) / 1024;
      assert.ok(peaks.length >= 10);
      assert.ok(peakMB < boundMB, `${peakMB.toFixed(0)} MB`);
      process.stdout.write(
        `# peak RSS of the hostile table: ${peakMB.toFixed(0)} MB over ` + `${peaks.length} runs\n`,
      );
    },
  );
});
