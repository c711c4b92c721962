// Text meant for a terminal, from names a repository chose: an import string or a file name may
// hold control characters that erase lines, move the cursor or set the clipboard (OSC 52). Each
// C0 and C1 control and DEL is shown escaped, in the forms JSON gives them.
'use strict';

const SHORT = { '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r' };
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;

function escapeControl(text) {
  return text.replace(
    CONTROL,
    (c) => SHORT[c] ?? `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}

// JSON.stringify escapes C0 already, not DEL and C1: the same forms for those, still JSON.
function terminalJson(value) {
  return JSON.stringify(value, null, 2).replace(
    /[\u007f-\u009f]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}

module.exports = { escapeControl, terminalJson };
