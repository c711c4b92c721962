// Jest run on a small project whose resolver answers with ours and records Jest's own answer
// beside it, so that each answer is checked as the suite runs.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { runCLI } = require('jest');

// The source of check-resolver.js for the resolver module at `file`. With `errors`, a throw
// is recorded as "throws <code>" on either side instead of ending the run.
function checkingResolver(file, { errors = false } = {}) {
  const call = errors ? (f) => `answer(() => ${f})` : (f) => f;
  return [
    `const ours = require(${JSON.stringify(file)});`,
    ...(errors
      ? ['const answer = (f) => { try { return f(); } catch (e) { return "throws " + e.code; } };']
      : []),
    'module.exports = (request, options) => {',
    `  const mine = ${call('ours(request, options)')};`,
    `  const theirs = ${call('options.defaultResolver(request, options)')};`,
    '  (globalThis.modpathAnswers ??= []).push({ request, mine, theirs });',
    errors ? '  return ours(request, options);' : '  return mine;',
    '};',
  ].join('\n');
}

// Runs the one test file of `dir` with its check-resolver.js: it must pass, and every answer
// must be Jest's own. Returns the answers.
async function runJestChecked(dir, config = {}) {
  globalThis.modpathAnswers = [];
  const { results } = await runCLI(
    {
      rootDir: dir,
      resolver: path.join(dir, 'check-resolver.js'),
      runInBand: true,
      silent: true,
      cache: false,
      watchman: false,
      ci: true,
      ...config,
    },
    [dir],
  );
  assert.equal(results.numFailedTests, 0, JSON.stringify(results.testResults[0]?.message));
  assert.equal(results.numPassedTests, 1);
  const answers = globalThis.modpathAnswers;
  for (const a of answers) assert.equal(a.mine, a.theirs, a.request);
  return answers;
}

module.exports = { checkingResolver, runJestChecked };
