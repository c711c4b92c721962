// The road of a traced resolve as lines a reader follows: one step a line, indented by how many
// rewrites deep it ran, with the answer or the one-line summary of the failure at the end.
'use strict';

const { escapeControl, terminalJson } = require('./terminal.js');

function entryLine(e) {
  const indent = '  '.repeat(e.depth);
  if (e.step === 'resolve') {
    const subject = e.detail ? `'${e.subject}' ${e.detail}` : e.subject;
    return `${indent}resolve ${subject} (${e.outcome})`;
  }
  if (e.step === 'result') return null;
  return `${indent}${e.step} ${e.subject}: ${e.outcome}${e.detail ? ` (${e.detail})` : ''}`;
}

// `traced` is what resolveWithTrace answers.
function formatRoad(traced) {
  const lines = [];
  for (const e of traced.trace) {
    const line = entryLine(e);
    if (line !== null) lines.push(line);
  }
  lines.push(
    traced.ok
      ? `=> ${traced.ignored ? 'false (mapped to nothing)' : traced.path}`
      : `=> failed: ${traced.summary}`,
  );
  // A request and the names on its road may hold control characters: none reaches the terminal.
  return `${lines.map(escapeControl).join('\n')}\n`;
}

// The same as data: the error reduced to the properties a program branches on.
function roadJson(traced) {
  const { error } = traced;
  return `${terminalJson({
    ok: traced.ok,
    path: traced.path,
    ignored: traced.ignored,
    error: error && {
      message: error.message,
      code: error.code,
      kind: error.kind,
      ...(error.packageJsonPath === undefined ? {} : { packageJsonPath: error.packageJsonPath }),
    },
    summary: traced.summary,
    trace: traced.trace,
  })}\n`;
}

module.exports = { formatRoad, roadJson };
